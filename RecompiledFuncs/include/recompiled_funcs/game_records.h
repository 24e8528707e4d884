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
constexpr uint32_t minimap_rotation = 0x24; // u16 degrees
constexpr uint32_t minimap_scale_x = 0x28;  // f32
constexpr uint32_t minimap_scale_z = 0x2C;  // f32
constexpr uint32_t minimap_offset = 0x30;   // s16 x, y
constexpr uint32_t minimap_offset_mirrored = 0x34; // s16 x, y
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
constexpr uint32_t uvs = 4; // three s16 u, v pairs
constexpr uint8_t no_collision = 0x80;
constexpr uint8_t double_sided = 0x40;
} // namespace triangle

// TriangleBatch; a segment's array has batch count + 1 entries.
namespace triangle_batch {
constexpr uint32_t size = 12;
constexpr uint32_t texture = 0x00; // u8, 255 untextured
constexpr uint32_t first_vertex = 0x02;
constexpr uint32_t first_triangle = 0x04;
constexpr uint32_t body_vertices = 0x01; // s8: in a model, the vertices before the head's
constexpr uint32_t animation_low = 0x06;
constexpr uint32_t normal_group = 0x06; // in a model: 0-253 shared, 254 own, 255 none
constexpr uint32_t animation_frame = 0x07;
constexpr uint32_t flags = 0x08;
constexpr uint8_t untextured = 255;
constexpr uint32_t max_vertices = 32;
constexpr uint32_t max_triangles = 16;

constexpr uint32_t flag_translucent = 0x00000004;
constexpr uint32_t flag_hidden = 0x00000100;
constexpr uint32_t flag_no_collision = 0x00000200;
constexpr uint32_t flag_water = 0x00002000;
constexpr uint32_t flag_normals = 0x00008000;  // a model batch of group 255 still bears normals
constexpr uint32_t flag_envmap = flag_normals; // a model batch's texture coordinates follow the view
constexpr uint32_t flag_envmap_no_reflection = 0x00020000;
constexpr uint8_t not_lit = 255; // a model batch's normal group: no lighting
constexpr uint32_t flag_marker_alpha = 0x08000000;
constexpr uint32_t flag_face = 0x00010000; // a racer's face texture unless flag_not_face
constexpr uint32_t flag_not_face = 0x00800000;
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
constexpr uint32_t challenge_types = 0x4F; // byte per vehicle 0-2
constexpr uint32_t music = 0x52;
constexpr uint32_t music_channels = 0x54;    // u16
constexpr uint32_t colour_cycles = 0x74;     // seven u32, -1 for none
constexpr uint32_t weather = 0x90;           // s16
constexpr uint32_t field_of_view = 0x9C;     // s8 degrees
constexpr uint32_t background_colour = 0x9D; // red, green, blue
constexpr uint32_t background_texture = 0xA4;
constexpr uint32_t pulsating_light = 0xAC; // u32, -1 for none
constexpr uint32_t table_value = 0xB0;     // s16, kept in the level table
constexpr uint32_t void_colour = 0xB4;     // red, green, blue
constexpr uint32_t music_voice_limit = 0xB3;
constexpr uint32_t void_flag = 0xB7;
constexpr uint32_t pair_vehicles = 0xB8; // index of the vehicle pair of race type 8
constexpr uint32_t object_map_2 = 0xBA;  // s16
constexpr uint32_t hud_flags = 0xBC; // bit 0 no minimap, bit 1 no per-player HUD
constexpr uint32_t anti_aliasing = 0xBD;
constexpr uint32_t size = 0xC4;
} // namespace level_header

// FogSettings: one 56-byte record per viewport. Colours and range in 16.16 fixed point.
namespace fog_settings {
constexpr uint32_t red = 0x00; // s32 16.16, then green and blue
constexpr uint32_t green = 0x04;
constexpr uint32_t blue = 0x08;
constexpr uint32_t near = 0x0C; // s32 16.16
constexpr uint32_t far = 0x10;
constexpr uint32_t steps = 0x14;       // five s32 per tick: red, green, blue, near, far
constexpr uint32_t target_red = 0x28;  // byte, then green and blue
constexpr uint32_t target_near = 0x2C; // s16
constexpr uint32_t target_far = 0x2E;  // s16
constexpr uint32_t ticks_left = 0x30;  // s32, 0 when no fade runs
constexpr uint32_t changer = 0x34;     // u32 fog-changer Object of the last fade, or 0
constexpr uint32_t size = 56;
} // namespace fog_settings

// The settings of a fog changer's LevelObjectEntry.
namespace fog_changer_entry {
constexpr uint32_t radius = 0x08; // byte, in steps of 8 world units
constexpr uint32_t red = 0x09;    // bytes red, green, blue
constexpr uint32_t near = 0x0C;   // s16
constexpr uint32_t far = 0x0E;    // s16
constexpr uint32_t time = 0x10;   // s16 fade ticks
} // namespace fog_changer_entry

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
// The four groups of three time-record pointers (vehicles 0-2).
constexpr uint32_t best_lap_first = 0x18;
constexpr uint32_t best_lap_second = 0x24;
constexpr uint32_t course_first = 0x30;
constexpr uint32_t course_second = 0x3C;
constexpr uint32_t unsaved = 0x0A; // u16
constexpr uint32_t world = 0x48;
constexpr uint32_t level = 0x49;
constexpr uint32_t players = 0x4A;
constexpr uint32_t new_game = 0x4B;
constexpr uint32_t race_return = 0x4C;
constexpr uint32_t file_name = 0x50;
constexpr uint32_t racers = 0x54;      // eight SettingsRacer
constexpr uint32_t adventure_portrait = 0x71; // s8, the portrait offset of a two-player adventure
constexpr uint32_t race_bytes = 0x114; // four bytes cleared for every race
// The time-trial evaluation: the entries of the best total and the best lap, the best
// lap's index, and whether the records were evaluated.
constexpr uint32_t best_total_entry = 0x114;
constexpr uint32_t best_lap_entry = 0x115;
constexpr uint32_t best_lap_index = 0x116;
constexpr uint32_t records_evaluated = 0x117;
constexpr uint32_t arena_trophies = counter_a;    // at most 4
constexpr uint32_t finish_skip_allowed = 0x40000; // bit of the event word
constexpr uint32_t head_size = 0x118;
} // namespace settings

// MenuTextItem: a fixed line of menu text; a list ends at the first record whose text
// address is 0.
namespace menu_text_item {
constexpr uint32_t x = 0;      // s16, -0x8000 centres
constexpr uint32_t y = 2;      // s16
constexpr uint32_t colour = 4; // u8 red, green, blue, alpha
constexpr uint32_t opacity = 8;
constexpr uint32_t font = 9;
constexpr uint32_t alignment = 10; // s16
constexpr uint32_t text = 12;      // u32
constexpr uint32_t size = 16;
} // namespace menu_text_item

// SaveMenuEntry: one box of the save options' source or destination row.
namespace save_menu_entry {
constexpr uint32_t kind = 0;          // u8 SaveMenuEntryKind
constexpr uint32_t listed = 1;        // u8
constexpr uint32_t balloons = 2;      // u8
constexpr uint32_t adventure_two = 3; // u8
constexpr uint32_t file_name = 4;     // s16, a packed name
constexpr uint32_t file = 6;          // u8: cartridge file 0-2 or controller
constexpr uint32_t note = 7;          // u8: the note on the pak
constexpr uint32_t label = 8;         // u32
constexpr uint32_t bytes = 12;        // s32
constexpr uint32_t size = 16;
} // namespace save_menu_entry

// MagicCodeEntry, from offset 2 of the magic-code table; offsets from the table's start.
namespace magic_code_entry {
constexpr uint32_t first = 2;
constexpr uint32_t word = 0; // u16
constexpr uint32_t name = 2; // u16
constexpr uint32_t size = 6;
} // namespace magic_code_entry

// RaceReturnRecord: the way back from a race entered through a door (signed bytes);
// pairs hold variant 0 then variant 1 of the door's menu.
namespace race_return_record {
constexpr uint32_t level = 0;
constexpr uint32_t variant = 1;
constexpr uint32_t variant_levels = 2;
constexpr uint32_t variant_entrances = 4;
constexpr uint32_t return_cutscenes = 8;
constexpr uint32_t start_cutscenes = 12;
constexpr uint32_t return_entrance = 15;
constexpr uint32_t size = 16;
} // namespace race_return_record

// LevelTableEntry: the compact record of one level kept from start-up.
namespace level_table_entry {
constexpr uint32_t world = 0;    // s8
constexpr uint32_t type = 1;     // s8
constexpr uint32_t vehicles = 2; // high nibble allowed mask, low nibble default
constexpr uint32_t valid = 3;    // always 1
constexpr uint32_t value = 4;    // s16, the header's +0xB0
constexpr uint32_t size = 6;
} // namespace level_table_entry

// The saved forms: the bit-packed progress record of a save file, and one half of the
// record times (best laps first, course times at +192 when both are stored).
namespace game_progress_record {
constexpr uint32_t size = 40;
constexpr uint32_t level_area_bits = 68;
} // namespace game_progress_record

namespace time_record_half {
constexpr uint32_t size = 192;
constexpr uint32_t best_lap_record_limit = 48;
} // namespace time_record_half

// Default time records (misc asset 23): four u16 per vehicle, three vehicles per level.
namespace default_time_record {
constexpr uint32_t d0 = 0, d1 = 2, d2 = 4, d3 = 6;
constexpr uint32_t vehicle_size = 8;
constexpr uint32_t level_size = 24;
} // namespace default_time_record

// SettingsRacer, one per racer slot.
namespace settings_racer {
constexpr uint32_t points = 0x00; // s32
constexpr uint32_t character = 0x05;
constexpr uint32_t start_position = 0x06;
constexpr uint32_t cleared_byte_a = 0x04;
constexpr uint32_t cleared_byte_b = 0x07;
constexpr uint32_t counters = 0x08; // eight u16, cleared for every race
// Race results: bit j a new best lap in lap j, bit 7 a new course record; the total
// and up to five lap times in frames.
constexpr uint32_t record_flags = cleared_byte_a;
constexpr uint32_t total_time = 0x10; // s16
constexpr uint32_t lap_times = 0x12;  // s16 x5
constexpr uint8_t course_record_flag = 0x80;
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

// ObjTransform: the first 24 bytes of objects, particles and cameras.
namespace obj_transform {
constexpr uint32_t y_rotation = 0x00; // s16 binary angles
constexpr uint32_t x_rotation = 0x02;
constexpr uint32_t z_rotation = 0x04;
constexpr uint32_t flags = 0x06; // u16 flag word of objects and particles
constexpr uint32_t scale = 0x08; // f32
constexpr uint32_t x_position = 0x0C;
constexpr uint32_t y_position = 0x10;
constexpr uint32_t z_position = 0x14;
constexpr uint32_t size = 24;
} // namespace obj_transform

// HudElement: 32 bytes; the first 24 an ObjTransform, so that an element is handed to
// the matrix and sprite routines as a transform.
namespace hud_element {
constexpr uint32_t rotation_y = obj_transform::y_rotation; // s16
constexpr uint32_t rotation_x = obj_transform::x_rotation; // s16
constexpr uint32_t rotation_z = obj_transform::z_rotation; // s16
constexpr uint32_t asset = 0x06;                           // s16 index in the HUD asset table
constexpr uint32_t scale = obj_transform::scale;           // f32
constexpr uint32_t x = obj_transform::x_position;          // f32
constexpr uint32_t y = obj_transform::y_position;          // f32
constexpr uint32_t z = obj_transform::z_position;          // f32
constexpr uint32_t frame = 0x18;                           // s16
constexpr uint32_t state = 0x1A;                           // s8
constexpr uint32_t timer = 0x1B;                           // s8
constexpr uint32_t counter = 0x1C;                         // s8
constexpr uint32_t last_value = 0x1D;                      // s8
constexpr uint32_t size = 32;
} // namespace hud_element

// HudSoundChannel: 16 bytes.
namespace hud_sound_channel {
constexpr uint32_t sound_id = 0x0;  // u16, ROM value
constexpr uint32_t volume = 0x2;    // u8 0-127, 0 off
constexpr uint32_t fade_step = 0x3; // s8 per elapsed frame
constexpr uint32_t handle = 0x4;    // u32 SoundHandle
constexpr uint32_t owner = 0xC;     // s8, -1 none
constexpr uint32_t size = 16;
} // namespace hud_sound_channel

// Object: a fixed part of 128 bytes, then in the same block the model slots, the
// behaviour data and the optional records. Pointers are console addresses.
namespace object {
constexpr uint32_t trans = 0x00;
constexpr uint32_t flags = obj_transform::flags;
constexpr uint32_t scale = obj_transform::scale;
constexpr uint32_t x_position = obj_transform::x_position;
constexpr uint32_t y_position = obj_transform::y_position;
constexpr uint32_t z_position = obj_transform::z_position;
constexpr uint32_t animation_frame = 0x18; // s16, 4 fraction bits
constexpr uint32_t x_velocity = 0x1C;      // f32
constexpr uint32_t y_velocity = 0x20;
constexpr uint32_t z_velocity = 0x24;
constexpr uint32_t header_id = 0x2C;     // s16
constexpr uint32_t segment_index = 0x2E; // s16, -1 outside every segment
constexpr uint32_t sort_key = 0x30;      // f32
constexpr uint32_t draw_radius = 0x34;   // f32
constexpr uint32_t split_count = 0x38;
constexpr uint32_t opacity = 0x39;
constexpr uint32_t model_index = 0x3A;     // slot in use
constexpr uint32_t animation_index = 0x3B; // s8
constexpr uint32_t spawn_entry = 0x3C;     // LevelObjectEntry; a particle's owner
constexpr uint32_t header = 0x40;
constexpr uint32_t vertex_buffer = 0x44;
constexpr uint32_t behaviour_id = 0x48; // s16
constexpr uint32_t object_type = 0x4A;  // s16
constexpr uint32_t interaction = 0x4C;
constexpr uint32_t shadow = 0x50;
constexpr uint32_t shading = 0x54;
constexpr uint32_t water_effect = 0x58;
constexpr uint32_t collision = 0x5C;
constexpr uint32_t attachments = 0x60;
constexpr uint32_t behaviour_data = 0x64;
constexpr uint32_t models = 0x68; // always the object's address + 0x80
constexpr uint32_t emitters = 0x6C;
constexpr uint32_t lights = 0x70;
constexpr uint32_t particle_flags = 0x74;
constexpr uint32_t related = 0x78;
constexpr uint32_t behaviour_word = 0x7C; // s32
constexpr uint32_t size = 0x80;

// flags
constexpr uint16_t flag_particle = 0x8000;
constexpr uint16_t flag_hidden = 0x4000;
constexpr uint16_t flag_parked = 0x2000;
constexpr uint16_t flag_not_drawn = 0x1000;
constexpr uint16_t flag_header_bit7 = 0x0080;
constexpr uint16_t flag_spawned = 0x0002;
} // namespace object

// ObjectHeader: the five list fields are stored as offsets from the header and made
// pointers at load.
namespace object_header {
constexpr uint32_t ripple_speed = 0x00;    // bits 8-23
constexpr uint32_t shadow_scale = 0x04;    // f32
constexpr uint32_t ripple_scale = 0x08;    // f32
constexpr uint32_t scale = 0x0C;           // f32
constexpr uint32_t model_list = 0x10;      // u32 id per model slot
constexpr uint32_t attachment_list = 0x14; // u32 header id per attachment
constexpr uint32_t attach_points = 0x18;
constexpr uint32_t emitter_list = 0x1C; // 8 bytes per emitter
constexpr uint32_t light_list = 0x24;   // 24 bytes per light
constexpr uint32_t shading_a = 0x28;
constexpr uint32_t shading_b = 0x2C;
constexpr uint32_t flags = 0x30;          // u16
constexpr uint32_t shadow_kind = 0x32;    // s16
constexpr uint32_t shadow_texture = 0x34; // s16
constexpr uint32_t ripple_kind = 0x36;    // s16
constexpr uint32_t ripple_texture = 0x38; // s16
constexpr uint32_t shading_colour = 0x3A; // four bytes; the fourth 0 = no colour
constexpr uint32_t shading_c = 0x3E;      // s16
constexpr uint32_t shading_d = 0x40;      // s16
constexpr uint32_t shadow_below = 0x42, shadow_above = 0x44, ripple_below = 0x46, ripple_above = 0x48;
constexpr uint32_t far_distance = 0x4A, fade_distance = 0x4C;
constexpr uint32_t draw_distance = 0x4E; // s16
constexpr uint32_t object_size = 0x50;   // s16
constexpr uint32_t spawn_counter = 0x52;
constexpr uint32_t model_kind = 0x53;
constexpr uint32_t behaviour = 0x54;
constexpr uint32_t model_count = 0x55;
constexpr uint32_t attachment_count = 0x56;
constexpr uint32_t emitter_count = 0x57;
constexpr uint32_t held_attach_point = 0x58; // s8
constexpr uint32_t light_count = 0x5A;
constexpr uint32_t footstep_count = 0x5B;
constexpr uint32_t footsteps = 0x5C;
constexpr uint32_t ignores_lights = 0x3D; // not 0: dynamic lights leave the shading alone
constexpr uint32_t light_category = 0x53; // s8: 0, 1-3 or other (the model kind's byte)
constexpr uint32_t directional_lighting = 0x71;
constexpr uint32_t scroll_texture = 0x72;
constexpr uint32_t scroll_slot = 0x73;
constexpr uint32_t scroll_u = 0x74, scroll_v = 0x75; // s8
constexpr uint32_t size = 0x76;                      // the fixed fields; the lists follow

constexpr uint32_t model_entry_size = 4;
constexpr uint32_t attachment_entry_size = 4;
constexpr uint32_t emitter_entry_size = 8;
constexpr uint32_t light_entry_size = 24;
constexpr uint16_t flag_bit7 = 0x0080;
constexpr uint8_t kind_3d = 0, kind_billboard = 1, kind_textures = 4;
constexpr uint32_t max_attachments = 9;
} // namespace object_header

// LevelObjectEntry: a spawn entry of variable length.
namespace level_object_entry {
constexpr uint32_t type_low = 0;        // bits 0-7 of the 9-bit type
constexpr uint32_t type_length = 1;     // bit 7 type bit 8; bits 0-5 the entry's length
constexpr uint32_t x = 2, y = 4, z = 6; // s16
constexpr uint32_t settings = 8;
constexpr uint32_t min_size = 8;
constexpr uint8_t length_mask = 0x3F;
constexpr uint8_t type_high_bit = 0x80;
} // namespace level_object_entry

// The spawn entry of an AI path node (behaviour 16): its tag, its slot in the node
// table (bit 7: none yet), up to four linked slots (bit 7: no link) and its elevation
// band. The node table writes the slot and cuts dead links in place.
namespace ai_node_entry {
constexpr uint32_t tag = 0x08;
constexpr uint32_t node_index = 0x09;
constexpr uint32_t link_index = 0x0A; // u8 x4
constexpr uint32_t elevation = 0x0E;  // low two bits: the band the level sort reads
constexpr uint8_t none = 255;
} // namespace ai_node_entry

// The behaviour data of the music objects: written by their initialisers, read by the
// racer code's music-channel pass. Plan and mode bytes: one per channel 0-15, the
// last always 0.
namespace music_fade_gate {
constexpr uint32_t direction = 0x00, progress = 0x01, seconds = 0x02, elapsed = 0x04;
constexpr uint32_t normal = 0x08, plane_d = 0x14, box_min = 0x18, box_max = 0x24; // f32
constexpr uint32_t plans = 0x30, sequence = 0x40;
} // namespace music_fade_gate
namespace music_fade_point {
constexpr uint32_t inner = 0x00, outer = 0x02;              // u16
constexpr uint32_t inner_scaled = 0x04, outer_scaled = 0x08; // f32, over the model's unit radius
constexpr uint32_t modes = 0x0C, sequence = 0x1C;
} // namespace music_fade_point
namespace music_channel_set {
constexpr uint32_t mask = 0x00, radius = 0x02, sequence = 0x03; // u16 mask; radius in units of 4
} // namespace music_channel_set

// AiNodeData: the behaviour data of an AI path node.
namespace ai_node_data {
constexpr uint32_t links = 0x00;      // Object* x4
constexpr uint32_t distances = 0x10;  // s16 x4
constexpr uint32_t route_link = 0x18; // u8 x4: per route, the link taken last
constexpr uint32_t size = 28;
} // namespace ai_node_data

// AiNodePath: the head of the behaviour data of an object that follows AI nodes.
namespace ai_node_path {
constexpr uint32_t progress = 0x00;   // f32, 0 to below 1 on the current segment
constexpr uint32_t step_scale = 0x08; // f32
constexpr uint32_t nodes = 0x0C;      // u8 x5: the window of node slots
} // namespace ai_node_path

// AiTable: the level's racer-AI table; the chance bytes change in place.
namespace ai_table {
constexpr uint32_t speed_last = 0x00;  // f32
constexpr uint32_t speed_first = 0x04; // f32
constexpr uint32_t liftoff_chance = 0x08, liftoff_step = 0x0A;
constexpr uint32_t upgrade_chance = 0x0C, upgrade_step = 0x0E;
constexpr uint32_t fire_chance = 0x10, fire_step = 0x12;
constexpr uint32_t boost_chance = 0x14, boost_step = 0x16;
constexpr uint32_t size = 0x18; // each chance: s8 lo, then s8 hi
} // namespace ai_table

// AnimNodeEntry: the spawn entry of an animation node (behaviour 49), a point of a
// cut-scene path with the settings the actor takes on reaching it. The entries live in
// writable memory: the node list renumbers `order`.
namespace anim_node_entry {
constexpr uint32_t x = 2, y = 4, z = 6; // s16
constexpr uint32_t rot_z = 0x08;        // u8, 1/256 turn
constexpr uint32_t rot_x = 0x09;
constexpr uint32_t rot_y = 0x0A;
constexpr uint32_t scale = 0x0B;       // u8, 1/64 units, 0 counts as 1
constexpr uint32_t actor_type = 0x0C;  // s16, -1 none
constexpr uint32_t start_delay = 0x0E; // s16, negative waits for a trigger
constexpr uint32_t sequence = 0x10;    // s8, the path id
constexpr uint32_t order = 0x11;       // s8
constexpr uint32_t anim = 0x12;        // s8, -1 keep
constexpr uint32_t emitters = 0x13;    // s8, -1 keep
constexpr uint32_t speed = 0x14;       // s8, negative keeps the previous speed
constexpr uint32_t trigger_sequence = 0x15;
constexpr uint32_t anim_frame = 0x16; // u8
constexpr uint32_t anim_speed = 0x17; // s8, 1/16 frame per tick
constexpr uint32_t anim_mode = 0x18;  // u8
constexpr uint32_t rotation_mode = 0x19;
constexpr uint32_t spin_y = 0x1A, spin_x = 0x1B, spin_z = 0x1C; // s8
constexpr uint32_t loop_to = 0x1D;                              // s8
constexpr uint32_t sound = 0x1E;                                // u8, 255 stops
constexpr uint32_t music = 0x1F;                                // s8
constexpr uint32_t start_buttons = 0x20;                        // bit 0 A, 1 B, 2 START
constexpr uint32_t cutscene = 0x21;                             // s8
constexpr uint32_t anchor = 0x22;                               // s8
constexpr uint32_t wait = 0x24;                                 // s16
constexpr uint32_t hide = 0x26;                                 // s8
constexpr uint32_t text = 0x27;                                 // u8, 255 none
constexpr uint32_t event = 0x28;                                // s8
constexpr uint32_t transition = 0x29;                           // s8
constexpr uint32_t next_cutscene = 0x2A;                        // s8
constexpr uint32_t transition_time = 0x2B;                      // u8
constexpr uint32_t face_sequence = 0x2C;                        // s8
constexpr uint32_t linear = 0x2D;                               // s8
constexpr uint32_t colour = 0x2E;                               // s8
constexpr uint32_t fade = 0x2F;                                 // s8
constexpr uint32_t music_fade = 0x30;                           // s8
constexpr uint32_t size = 0x31;
constexpr int8_t every_cutscene = 20;
} // namespace anim_node_entry

// The words a node object keeps beside its entry: the actor of its sequence (in the
// behaviour-data word), the sort hint and the path id.
namespace anim_node {
constexpr uint32_t actor = object::behaviour_data;
constexpr uint32_t sort_hint = object::related;
constexpr uint32_t path_id = object::behaviour_word;
} // namespace anim_node

// AnimActorState: the behaviour data of an actor that follows a cut-scene path.
namespace anim_actor_state {
constexpr uint32_t path_t = 0x00;        // f32
constexpr uint32_t path_step = 0x04;     // f32
constexpr uint32_t move_speed = 0x08;    // f32
constexpr uint32_t segment_speed = 0x0C; // f32
constexpr uint32_t anim_pos = 0x10;      // f32, 1/16 frames
constexpr uint32_t anim_rate = 0x14;     // f32
constexpr uint32_t sound_handle = 0x18;
constexpr uint32_t start_node = 0x1C;
constexpr uint32_t sound_hold = 0x24;  // s16
constexpr uint32_t segment = 0x26;     // s16
constexpr uint32_t sequence = 0x28;    // s16
constexpr uint32_t start_delay = 0x2A; // s16
constexpr uint32_t anim_mode = 0x2C;   // u8
constexpr uint32_t anim_backward = 0x2D;
constexpr uint32_t rotation_mode = 0x2E;
constexpr uint32_t emitter_flags = 0x2F;   // s8
constexpr uint32_t camera_viewport = 0x30; // s8
constexpr uint32_t spin_y = 0x31, spin_x = 0x32, spin_z = 0x33;
constexpr uint32_t start_buttons = 0x34;
constexpr uint32_t wait_timer = 0x36; // s16
constexpr uint32_t sound_id = 0x38;
constexpr uint32_t music_id = 0x39; // s8
constexpr uint32_t hide_when_idle = 0x3A;
constexpr uint32_t transition_kind = 0x3B;
constexpr uint32_t transition_time = 0x3C;
constexpr uint32_t cutscene = 0x3D;
constexpr uint32_t face_sequence = 0x3E;
constexpr uint32_t linear_path = 0x3F;
constexpr uint32_t colour_index = 0x40;
constexpr uint32_t fade_flags = 0x41;
constexpr uint32_t opacity = 0x42; // u8
constexpr uint32_t music_fade_rate = 0x43;
constexpr uint32_t camera_index = 0x44; // s8
constexpr uint32_t started = 0x45;
constexpr uint32_t size = 72;
} // namespace anim_actor_state

// OverrideMarkerData: the behaviour data of an override-position marker (behaviour 83),
// whose spawn entry names the sequence whose actor it shows and its cut-scene.
namespace override_marker {
constexpr uint32_t saved_position = 0x00; // three f32
constexpr uint32_t moved_actor = 0x0C;
constexpr uint32_t entry_sequence = 0x08; // s8, in the spawn entry
constexpr uint32_t entry_cutscene = 0x09; // s8
} // namespace override_marker

// ObjectShading: 8 bytes for a billboard, 48 for 3D models.
namespace object_shading {
constexpr uint32_t brightness = 0x00;         // f32
constexpr uint32_t colour = 0x04;             // four bytes
constexpr uint32_t offsets = 0x08;            // three s16
constexpr uint32_t directional_colour = 0x18; // three bytes, with directional lighting
constexpr uint32_t light_direction = 0x1C;    // three s16, the main light scaled to 16384
// The CPU lighting of 3D models: the main light's angles and its two factors, and the
// second light (the colour's fourth byte its strength, 0 none) pointing half the main
// light's way back.
constexpr uint32_t secondary_direction = offsets;
constexpr uint32_t second_strength = colour + 3;
constexpr uint32_t light_angle_z = 0x22; // s16
constexpr uint32_t light_angle_x = 0x24;
constexpr uint32_t light_angle_y = 0x26;
constexpr uint32_t ambient = 0x28; // f32, 0.0 to 1.0
constexpr uint32_t diffuse = 0x2C; // f32, 0.0 to below 2.0
// Written by the dynamic lights: the strongest (or merged) light's colour and
// intensity, then directions scaled by 8192 and the second strongest light.
constexpr uint32_t light_intensity = 0x07;
constexpr uint32_t strongest_direction = 0x08; // three s16
constexpr uint32_t second_colour = 0x0E;       // three bytes
constexpr uint32_t second_intensity = 0x11;
constexpr uint32_t second_direction = 0x12; // three s16
constexpr uint32_t billboard_size = 8;
constexpr uint32_t size = 48;
} // namespace object_shading

// ObjectShadow.
namespace object_shadow {
constexpr uint32_t scale = 0x00; // f32
constexpr uint32_t texture = 0x04;
constexpr uint32_t first_batch = 0x08; // s16, -1 nothing to draw
constexpr uint32_t end_batch = 0x0A;
constexpr uint32_t size = 16;
} // namespace object_shadow

// ObjectWaterEffect.
namespace object_water_effect {
constexpr uint32_t scale = 0x00; // f32
constexpr uint32_t texture = 0x04;
constexpr uint32_t first_batch = 0x08; // s16
constexpr uint32_t end_batch = 0x0A;
constexpr uint32_t animation = 0x0C; // s16, 1/256 frames
constexpr uint32_t speed = 0x0E;     // s16, 1/256 frames per pass
constexpr uint32_t size = 20;
} // namespace object_water_effect

// ObjectInteraction.
namespace object_interaction {
constexpr uint32_t nearest = 0x00;
constexpr uint32_t x = 0x04, y = 0x08, z = 0x0C; // f32 position copy
constexpr uint32_t radius = 0x10;                // s8
constexpr uint32_t kind = 0x11;
constexpr uint32_t byte_12 = 0x12;
constexpr uint32_t byte_13 = 0x13; // 255 at creation
constexpr uint32_t flags = 0x14;   // u16
constexpr uint32_t size = 40;
constexpr uint32_t weight = byte_12;   // push weight, 0 never moved by pushes
constexpr uint32_t distance = byte_13; // to the nearest object
constexpr uint32_t height_low = 0x16;  // s8, kind 1: lowest height above, in tens
constexpr uint32_t height_high = 0x17; // s8, kind 1: highest height above, in tens

// kind
constexpr uint8_t kind_window = 1;
constexpr uint8_t kind_solid_model = 2;
constexpr uint8_t kind_model_spheres = 3;
constexpr uint8_t kind_low_squash = 4;
// flags
constexpr uint16_t flag_solid = 0x0001;
constexpr uint16_t flag_findable = 0x0003;
constexpr uint16_t flag_mover = 0x0004;
constexpr uint16_t flag_touched = 0x0008;
constexpr uint16_t flag_far_reach = 0x0020; // also: distances kept in units of 8
constexpr uint16_t flag_bumped = 0x0040;
constexpr uint16_t flag_model_spheres = 0x0100;
} // namespace object_interaction

// ObjectModel: the fields the object code reads (the graphics core owns the record).
namespace object_model {
constexpr uint32_t textures = 0x00;        // 8-byte entries, word 0 the TextureHeader
constexpr uint32_t collision_faces = 0x0C; // 8 bytes: u16 face plane, three u16 edge planes
constexpr uint32_t collision_planes = 0x10;
constexpr uint32_t spheres = 0x1C;          // s16 vertex index, s16 radius in 1/64
constexpr uint32_t sphere_words = 0x20;     // s16 list length in halfwords
constexpr uint32_t batch_count = 0x28;      // s16
constexpr uint32_t face_count = 0x32;       // s16
constexpr uint32_t batches = 0x38;          // TriangleBatch records
constexpr uint32_t radius = 0x3C;           // f32 bounding radius
constexpr uint32_t animated_batches = 0x50; // s16
constexpr uint32_t animation_ticks = 0x52;  // s16
constexpr uint32_t texture_entry_size = 8;
constexpr uint32_t face_size = 8;
constexpr uint32_t plane_size = 16;
constexpr uint32_t flag_animated = 0x10000; // batch flags
// The fields of the model loader, the normal and collision builders and the
// animation. The list fields hold offsets from the model in the asset, made pointers
// at load.
constexpr uint32_t vertices = 0x04;  // Vertex records
constexpr uint32_t triangles = 0x08; // Triangle records
constexpr uint32_t relocated_14 = 0x14;
constexpr uint32_t attach_points = relocated_14; // s16 vertex index per attach point
constexpr uint32_t attach_point_count = 0x18;    // s16
constexpr uint32_t shaded = 0x40;                // not 0: shaded per vertex (the normals)
constexpr uint32_t texture_count = 0x22;         // s16
constexpr uint32_t vertex_count = 0x24;          // s16
constexpr uint32_t triangle_count = 0x26;        // s16
constexpr uint32_t ref_count = 0x30;             // s16
constexpr uint32_t normals = 0x40;               // three s16 per normal-bearing vertex
constexpr uint32_t animations = 0x44;            // ModelAnimation records
constexpr uint32_t animation_count = 0x48;       // s16
constexpr uint32_t animated_vertex_count = 0x4A; // s16
constexpr uint32_t animated_vertex_map = 0x4C;   // s16 per vertex, -1 still
constexpr uint32_t normal_size = 6;
constexpr uint32_t max_animated_vertices = 512; // what the animation scratch holds
} // namespace object_model

// ModelInstance: a 36-byte header, then in the same block the instance's own vertex
// copies and animated-vertex positions when it has them.
namespace model_instance {
constexpr uint32_t model = 0x00;
constexpr uint32_t vertex_buffer_0 = 0x04;
constexpr uint32_t vertex_buffer_1 = 0x08;
constexpr uint32_t positions = 0x0C;     // three s16 per animated vertex, or 0
constexpr uint32_t animation = 0x10;     // s16 shown, -1 none
constexpr uint32_t keyframe = 0x12;      // s16 whole keyframe shown
constexpr uint32_t frame = 0x14;         // s16 frame value last applied, 1/16 keyframes
constexpr uint32_t header_values = 0x16; // four s16 interpolated keyframe header values
constexpr uint32_t vertex_kind = 0x1E;   // 0 the model's vertices, 1 one copy, 2 two copies
constexpr uint32_t buffer_toggle = 0x1F; // the buffer written last
constexpr uint32_t refresh = 0x20;       // s8: at 0 or below the renderer redoes vertex work
constexpr uint32_t size = 36;
constexpr uint8_t kind_shared = 0, kind_copy = 1, kind_animated = 2;
} // namespace model_instance

// ModelAnimation: the animation data after its keyframe count word, and the count.
namespace model_animation {
constexpr uint32_t data = 0x00; // the allocation starts 4 bytes before
constexpr uint32_t keyframes = 0x04;
constexpr uint32_t size = 8;
// Within the data: keyframe 0 is a header and one s16 x, y, z offset per animated
// vertex; keyframe k a header and one s8 dx, dy, dz per animated vertex.
constexpr uint32_t keyframe_header_size = 12;
constexpr uint32_t header_values[4] = {0, 2, 4, 10}; // s16, read byte by byte
} // namespace model_animation

// A boost-effect style of misc asset 20 (128 bytes).
namespace boost_style {
constexpr uint32_t size = 128;
constexpr uint32_t shape_size = 36;
constexpr uint32_t shape_offset = 0x00; // three f32, racer space
constexpr uint32_t ring_base = 0x14, ring_swing = 0x18, length_base = 0x1C, length_swing = 0x20;
constexpr uint32_t sprite_id = 0x6C;  // s16
constexpr uint32_t texture_id = 0x6E; // s16
constexpr uint32_t phase = 0x70;
constexpr uint32_t angle = 0x72;
constexpr uint32_t linger = 0x73; // s8
constexpr uint32_t scale = 0x74;  // f32
constexpr uint32_t sprite = 0x78;
constexpr uint32_t texture = 0x7C;
} // namespace boost_style

// A boost effect's placement (three in its behaviour data, 36 bytes apart), its stage
// and pulse.
namespace boost_placement {
constexpr uint32_t x = 0x00, y = 0x04, z = 0x08; // f32
constexpr uint32_t base_size = 0x0C;             // f32
constexpr uint32_t pulse_size = 0x10;            // f32
constexpr uint32_t size = 36;
constexpr uint32_t stage = 0x70;       // in the behaviour data: 0, 1 or 2
constexpr uint32_t pulse_phase = 0x72; // low nibble, signed
constexpr uint32_t size_factor = 0x74; // f32
} // namespace boost_placement

// A racer shield's placement (misc asset 21: ten per vehicle kind 0-2).
namespace shield_record {
constexpr uint32_t x = 0x00, y = 0x02, z = 0x04; // s16 racer space
constexpr uint32_t bob = 0x06;                   // s16
constexpr uint32_t scale = 0x08;                 // f32
constexpr uint32_t shear = 0x0C;                 // f32
constexpr uint32_t size = 16;
constexpr uint32_t per_vehicle = 10;
} // namespace shield_record

// A racer magnet's placement (misc asset 22: one per vehicle kind 0-2).
namespace magnet_record {
constexpr uint32_t x = 0x00, y = 0x04, z = 0x08; // f32 racer space
constexpr uint32_t scale = 0x0C;
constexpr uint32_t shear = 0x10;
constexpr uint32_t size = 20;
} // namespace magnet_record

// The contact record of a racer resting on a solid object's model.
namespace contact_record {
constexpr uint32_t frames_left = 0x00; // s32, 0 free
constexpr uint32_t racer = 0x04;
constexpr uint32_t solid = 0x08;
constexpr uint32_t spheres = 0x0C; // four f32 x, y, z in object space
constexpr uint32_t size = 64;
} // namespace contact_record

// Camera: 68 bytes, the first 24 laid out as an ObjTransform. Fields not named here
// belong to the racer cameras.
namespace camera {
constexpr uint32_t yaw = obj_transform::y_rotation; // s16 binary angles
constexpr uint32_t pitch = obj_transform::x_rotation;
constexpr uint32_t roll = obj_transform::z_rotation;
constexpr uint32_t x = obj_transform::x_position; // f32
constexpr uint32_t y = obj_transform::y_position;
constexpr uint32_t z = obj_transform::z_position;
constexpr uint32_t racer_reset = 0x18;  // f32, 0.0 when a racer is set up
constexpr uint32_t distance = 0x1C;     // f32, 160.0 at reset
constexpr uint32_t height = 0x20;       // f32 follow height of the chase camera
constexpr uint32_t cleared = 0x24;      // three f32 cleared at reset
constexpr uint32_t offset_x = 0x24, offset_y = 0x28, offset_z = 0x2C; // f32: moved into the position by the racer camera
constexpr uint32_t shake = 0x30;        // f32
constexpr uint32_t segment = 0x34;      // s16 level segment of the position, -1 none
constexpr uint32_t mode = 0x36;         // s16 racer camera mode, 0 the car's
constexpr uint32_t pitch_offset = 0x38; // s16 added to the pitch of the view
constexpr uint32_t shake_timer = 0x3A;  // s8
constexpr uint32_t zoom = 0x3B;
constexpr uint32_t racer_bytes = 0x3C; // four bytes, 255 when a racer is set up
constexpr int16_t mode_car = 0;
constexpr uint32_t size = 68;
} // namespace camera

// Viewport: a view's frame (inclusive corners), its explicit centre and size, its
// scissor and its flags.
namespace viewport {
constexpr uint32_t x1 = 0x00, y1 = 0x04, x2 = 0x08, y2 = 0x0C; // s32 frame
constexpr uint32_t centre_x = 0x10, centre_y = 0x14;           // s32, with flags 0x08, 0x10
constexpr uint32_t width = 0x18, height = 0x1C;                // s32, with flags 0x20, 0x40
constexpr uint32_t scissor_x1 = 0x20, scissor_y1 = 0x24, scissor_x2 = 0x28, scissor_y2 = 0x2C;
constexpr uint32_t flags = 0x30;
constexpr uint32_t size = 52;

constexpr uint32_t flag_on = 0x01;
constexpr uint32_t flag_enable = 0x02;  // switch on at the next per-frame update
constexpr uint32_t flag_disable = 0x04; // switch off at the next per-frame update
constexpr uint32_t flag_centre_x = 0x08;
constexpr uint32_t flag_centre_y = 0x10;
constexpr uint32_t flag_width = 0x20;
constexpr uint32_t flag_height = 0x40;
} // namespace viewport

// Vp: the geometry co-processor's viewport, s16 scale[4] then s16 translation[4], in
// quarter pixels.
namespace vp {
constexpr uint32_t scale = 0x00;
constexpr uint32_t translation = 0x08;
constexpr uint32_t size = 16;
} // namespace vp

// ObjectCollision: two sets of 4 x 4 f32 matrices; the set written last holds the
// current transform.
namespace object_collision {
constexpr uint32_t world_to_object = 0x000; // + 0x40 x set
constexpr uint32_t object_to_world = 0x080; // + 0x40 x set
constexpr uint32_t matrix_size = 0x40;
constexpr uint32_t pushed_racer = 0x100;
constexpr uint32_t current_set = 0x104;
constexpr uint32_t size = 268;
} // namespace object_collision

// The attachment record of an object with attachments.
namespace attachment_record {
constexpr uint32_t count = 0x00;   // s32
constexpr uint32_t objects = 0x04; // up to 9 pointers
constexpr uint32_t attach_points = 0x2C;
constexpr uint32_t size = 48;
} // namespace attachment_record

// The 32-byte emitter record of an object (owned by the particle code).
namespace object_emitter {
constexpr uint32_t size = 32;
} // namespace object_emitter

// WeaponData: the behaviour data of a weapon (behaviours 5 and 18), a rocket in flight
// or a dropped trap, 32 bytes.
namespace weapon_data {
constexpr uint32_t target = 0x00;          // racer a homing rocket is sent after; the racer a bubble caught
constexpr uint32_t owner = 0x04;           // racer object that fired or dropped it
constexpr uint32_t locked_target = 0x08;   // object the rocket flies straight at, 0 none
constexpr uint32_t course_progress = 0x0C; // f32
constexpr uint32_t speed = 0x10;           // f32 along the facing, negative forward
constexpr uint32_t target_lateral = 0x14;  // s16
constexpr uint32_t target_vertical = 0x16; // s16
constexpr uint32_t kind = 0x18;            // u8
constexpr uint32_t checkpoint = 0x19;      // s8, -1 without checkpoints
constexpr uint32_t sound = 0x1C;           // u32 SoundHandle variable
constexpr uint32_t size = 32;
// kind
constexpr uint8_t kind_homing_rocket = 0, kind_rocket = 1, kind_exploding_trap = 2, kind_slick = 3, kind_bubble = 10,
                  kind_vanishing_trap = 11;
} // namespace weapon_data

// The Object words of a weapon: rockets keep lifetime and age, traps lifetime, state,
// a second counter and a size.
namespace weapon_object {
constexpr uint32_t lifetime = 0x78; // s32 ticks, counting down
constexpr uint32_t age = 0x7C;      // s32 ticks, rockets
constexpr uint32_t state = 0x7C;    // u8, traps
constexpr uint32_t counter = 0x7D;  // u8, traps: on water (slick), held ticks (bubble)
constexpr uint32_t size = 0x7E;     // s16, traps
} // namespace weapon_object

// WeaponBalloonData: the behaviour data of a weapon balloon (behaviour 17), 8 bytes.
namespace weapon_balloon_data {
constexpr uint32_t full_scale = 0x00; // f32
constexpr uint32_t pop_timer = 0x04;  // s16, 0 present
constexpr uint32_t size = 8;
} // namespace weapon_balloon_data

// BananaData: the behaviour data of a banana (behaviour 32), 12 bytes.
namespace banana_data {
constexpr uint32_t thrown_word = 0x00; // u32, cleared when the timer runs out
constexpr uint32_t creator = 0x04;     // banana creator object, or 0
constexpr uint32_t timer = 0x08;       // s8 ticks
constexpr uint32_t variant = 0x09;     // s8
constexpr uint32_t size = 12;
} // namespace banana_data

// The Object words of a banana and of a banana creator.
namespace banana_object {
constexpr uint32_t state = 0x78;        // s32: 0 resting, 1 moving, -1 collected
constexpr uint32_t pickup_delay = 0x7C; // s16 ticks
constexpr uint32_t fade_time = 0x7E;    // s16 ticks after collection
constexpr int32_t resting = 0, moving = 1, collected = -1;
} // namespace banana_object
namespace banana_creator {
constexpr uint32_t respawn_timer = 0x78; // s32 ticks
constexpr uint32_t taken = 0x7C;         // s32: 1 while its banana is gone
} // namespace banana_creator

// CollectEggData: the behaviour data of a collectable egg, and its creator's slot.
namespace collect_egg_data {
constexpr uint32_t creator = 0x04;     // egg creator object, or 0
constexpr uint32_t hatch_timer = 0x08; // s16 ticks
constexpr uint32_t owner = 0x0A;       // u8 racer slot of the nest
constexpr uint32_t state = 0x0B;       // s8
constexpr uint32_t size = 12;
constexpr int8_t lying = 0, carried = 1, in_flight = 2, in_nest = 3, hatched = 4;
} // namespace collect_egg_data
namespace egg_creator {
constexpr uint32_t egg = 0x78; // its egg in play, or 0
} // namespace egg_creator

// ButterflyData (behaviour 61): the creature mesh, then the flight.
namespace butterfly_data {
constexpr uint32_t state = 0xFD;       // u8, 0 resting ... 4 fluttering
constexpr uint32_t climbing = 0xFE;    // u8, state 4: 1 rise, 0 sink
constexpr uint32_t target = 0x100;     // a racer or a butterfly node, 0 for none
constexpr uint32_t timer = 0x104;      // u16 ticks
constexpr uint32_t flap_speed = 0x106; // s16
constexpr uint32_t speed = 0x108;      // f32 forward speed
constexpr uint32_t size = 272;
constexpr uint8_t state_resting = 0, state_seeking_home = 1, state_going_home = 2, state_flying = 3,
                  state_fluttering = 4;
} // namespace butterfly_data

// FrogData (behaviour 109): a frog's home area, hop and squash.
namespace frog_data {
constexpr uint32_t home_x = 0x00, home_y = 0x04, home_z = 0x08; // f32
constexpr uint32_t home_range = 0x0C;                           // f32
constexpr uint32_t home_range_squared = 0x10;                   // f32
constexpr uint32_t state = 0x14;                                // u8
constexpr uint32_t special = 0x15;                              // u8
constexpr uint32_t wait = 0x16;                                 // s16 ticks
constexpr uint32_t hop_counter = 0x18;                          // s8
constexpr uint32_t cooldown = 0x19;                             // u8 ticks
constexpr uint32_t hop_direction = 0x1A;                        // s16 angle
constexpr uint32_t hop_length = 0x1C;                           // f32
constexpr uint32_t hop_start_x = 0x20, hop_start_z = 0x24;      // f32
constexpr uint32_t hop_x = 0x28, hop_z = 0x2C;                  // f32 offset
constexpr uint32_t squash = 0x30;                               // f32, 1.0 normal; the model's draw factor
constexpr uint32_t size = 52;
constexpr uint8_t state_waiting = 0, state_hopping = 1, state_squashing = 2, state_flat = 3, state_recovering = 4;
} // namespace frog_data

// CharacterFlagData: the portrait quad of a character flag, and the flag's own words.
namespace character_flag_data {
constexpr uint32_t triangles = 0x00; // two Triangle records
constexpr uint32_t vertices = 0x20;  // the quad's four Vertex records
constexpr uint32_t texture = 0x24;   // TextureHeader of the portrait
constexpr uint32_t size = 40;
} // namespace character_flag_data
namespace character_flag {
constexpr uint32_t slot = 0x78;      // s32 racer slot
constexpr uint32_t character = 0x7C; // s32 shown, -1 until read
} // namespace character_flag
namespace position_arrow {
constexpr uint32_t position = 0x78; // s32 race position (0-based) it marks
} // namespace position_arrow

// LaserGunData: the behaviour data of a laser gun (behaviour 79), 20 bytes, and the
// words of the laser bolt it fires (behaviour 78, no data of its own).
namespace laser_gun_data {
constexpr uint32_t countdown = 0x0C;     // s16 ticks to the next shot
constexpr uint32_t aim = 0x0E;           // u8, not 0: turn toward the racer first
constexpr uint32_t interval = 0x0F;      // s8 ticks
constexpr uint32_t bolt_lifetime = 0x10; // u8 ticks
constexpr uint32_t range = 0x11;         // u8, against the nearest racer's distance
constexpr uint32_t size = 20;
} // namespace laser_gun_data
namespace laser_bolt {
constexpr uint32_t lifetime = 0x78; // s32 ticks left
constexpr uint32_t gun = 0x7C;      // the firing gun's LaserGunData, or 0
} // namespace laser_bolt

// The boss ship's refire timer (the node playback writes its emitter mask), and the
// boss projectiles' words: fireballs (behaviour 108) and octoweapons (116, with
// OctoWeaponData).
namespace boss_ship {
constexpr uint32_t emitter_mask = 0x74; // bit 0: guns armed
constexpr uint32_t refire_timer = 0x7C; // s32 ticks
} // namespace boss_ship
namespace boss_projectile {
constexpr uint32_t target = 0x78; // the Object it homes on, or 0
constexpr uint32_t timer = 0x7C;  // s32 lifetime; a stuck octoweapon counts up from -60
} // namespace boss_projectile
namespace octo_weapon_data {
constexpr uint32_t stuck_sound = 0x1C; // sound handle, 0 when none
constexpr uint32_t size = 32;
} // namespace octo_weapon_data

// DoorData: the behaviour data of a door and of a time-trial door (behaviours 14 and
// 111), 24 bytes.
namespace door_data {
constexpr uint32_t closed_height = 0x00; // f32, the y at spawn
constexpr uint32_t sound = 0x04;         // u32 SoundHandle variable of the moving sound
constexpr uint32_t jingle_timer = 0x08;  // s32 ticks
constexpr uint32_t text_timer = 0x0C;    // s16 ticks
constexpr uint32_t slot = 0x0E;          // s8 door slot 0-15, -1 none
constexpr uint32_t flags = 0x0F;         // u8; the time-trial door: its model table
constexpr uint32_t required = 0x10;      // u8 balloons required, also the number shown
constexpr uint32_t requirement = 0x11;   // u8 copy of the entry's requirement
constexpr uint32_t range = 0x12;         // u8 interaction distance that counts as near
constexpr uint32_t text = 0x13;          // u8 refusal text id, 0xFF none
constexpr uint32_t key = 0x14;           // s8 world key id, negative: a balloon door
constexpr uint32_t motion = 0x15;        // s8: 1 opening, -1 closing, 0 still
constexpr uint32_t size = 24;
// flags
constexpr uint8_t open_while_near = 0x01;
constexpr uint8_t slides = 0x02;
} // namespace door_data
namespace door_object {
constexpr uint32_t closed_yaw = 0x78; // s32
constexpr uint32_t open_yaw = 0x7C;   // s32
} // namespace door_object

// TrophyCabinetData: the behaviour data of a trophy cabinet (behaviour 74), 8 bytes,
// and the cabinet's own words.
namespace trophy_cabinet_data {
constexpr uint32_t jingle_timer = 0x00; // s32 ticks of quiet music after the jingle
constexpr uint32_t cooldown = 0x04;     // s16 ticks before a bump is answered again
constexpr uint32_t size = 8;
} // namespace trophy_cabinet_data
namespace trophy_cabinet {
constexpr uint32_t state = 0x78;         // s32
constexpr uint32_t trophy_checked = 0x7C; // s32, 1 once the won trophy was looked at
constexpr int32_t idle = 0, dialogue = 1, race_starting = 2;
} // namespace trophy_cabinet

// GateData: the behaviour data of the plane gates (level exit, vehicle-change gate,
// bonus gate) and of the trigger volumes, 24 bytes: a vertical plane through the object
// facing along its yaw, cut to a sphere of the radius. Racers behind the plane and
// inside the sphere cross it.
namespace gate_data {
constexpr uint32_t normal_x = 0x00;       // f32 sine of the yaw
constexpr uint32_t normal_y = 0x04;       // f32 0.0
constexpr uint32_t normal_z = 0x08;       // f32 cosine of the yaw
constexpr uint32_t plane_distance = 0x0C; // f32
constexpr uint32_t radius = 0x10;         // u32, the entry's raw size byte
constexpr uint32_t extra = 0x14;          // u8: exit kind (s8), target vehicle, trigger filter
} // namespace gate_data

// CreatureMesh: the small mesh a fish or a butterfly carries at the start of its
// behaviour data: eight Triangle records, two copies of six Vertex records, the
// texture and the copy in use (the copy the drawing reads).
namespace creature_mesh {
constexpr uint32_t triangles = 0x00;
constexpr uint32_t triangle_count = 8;
constexpr uint32_t vertex_copies = 0x80;
constexpr uint32_t vertex_count = 6;
constexpr uint32_t copy_size = 60;     // six 10-byte vertices
constexpr uint32_t texture = 0xF8;     // TextureHeader, or 0
constexpr uint32_t copy_in_use = 0xFC; // u8 0 or 1
} // namespace creature_mesh

// FishData (behaviour 3): the creature mesh, then the swim.
namespace fish_data {
constexpr uint32_t drift_ticks = 0xFD;     // u8, 0 no drift
constexpr uint32_t phase = 0xFE;           // s16 swim angle
constexpr uint32_t phase_speed = 0x100;    // s16 per tick
constexpr uint32_t heading = 0x104;        // s16 angle of the figure-eight
constexpr uint32_t tail_phase = 0x106;     // s16 angle
constexpr uint32_t centre = 0x108;         // f32 x, y, z
constexpr uint32_t radius = 0x114;         // f32
constexpr uint32_t vertical_range = 0x118; // f32
constexpr uint32_t size = 288;
} // namespace fish_data

// AnimatorData (behaviour 4): the level batch whose texture coordinates flow.
namespace animator_data {
constexpr uint32_t segment = 0x00; // s16, -1 outside every segment
constexpr uint32_t batch = 0x02;   // s16 within the segment
constexpr uint32_t u_speed = 0x04; // s16 per tick
constexpr uint32_t v_speed = 0x06; // s16 per tick
constexpr uint32_t u_carry = 0x08; // s16, low 4 bits kept
constexpr uint32_t v_carry = 0x0A; // s16, low 4 bits kept
constexpr uint32_t size = 12;
} // namespace animator_data

// The Object words of a scenery prop and of a lava spurt.
namespace scenery_object {
constexpr uint32_t hitter = 0x78;    // the object that last hit it, 0 once the timer ran out
constexpr uint32_t hit_timer = 0x7C; // s16 ticks
constexpr uint32_t wobble = 0x7E;    // s16 roll amplitude
} // namespace scenery_object
namespace lava_spurt {
constexpr uint32_t delay = 0x78;    // s32 ticks before the next eruption
constexpr uint32_t interval = 0x7C; // s32 base ticks between eruptions
} // namespace lava_spurt

// RacerData: the behaviour data of a racer object (behaviour 1), 548 bytes; 552 are
// reserved behind the model slots. A fixed format shared with the game image and with
// mods: each offset with its width and sign (x n: an array; a name the hovercraft
// gives a field shares the offset). Offsets not named here are named by the driver,
// AI and boss code that uses them.
namespace racer_data {
constexpr uint32_t player_index = 0x000;           // s16, -1 computer driven
constexpr uint32_t racer_slot = 0x002;             // s8
constexpr uint32_t character_id = 0x003;           // s8
constexpr uint32_t smoothed_speed = 0x008;         // f32
constexpr uint32_t boss_anim_frame = 0x00C;        // f32
constexpr uint32_t skid_sound = 0x010;             // u32
constexpr uint32_t skid_sound_2 = 0x014;           // u32
constexpr uint32_t surface_sound = 0x018;          // u32
constexpr uint32_t extra_sound = 0x01C;            // u32
constexpr uint32_t squash_sound = 0x020;           // u32
constexpr uint32_t voice_point = 0x024;            // u32
constexpr uint32_t last_voice_sound = 0x028;       // u16
constexpr uint32_t voice_group = 0x02A;            // u16
constexpr uint32_t forward_speed = 0x02C;          // f32
constexpr uint32_t side_speed = 0x030;             // f32
constexpr uint32_t vertical_speed = 0x034;         // f32
constexpr uint32_t rear_x = 0x038;                 // f32
constexpr uint32_t rear_y = 0x03C;                 // f32
constexpr uint32_t rear_z = 0x040;                 // f32
constexpr uint32_t up_x = 0x044;                   // f32
constexpr uint32_t up_y = 0x048;                   // f32
constexpr uint32_t up_z = 0x04C;                   // f32
constexpr uint32_t side_x = 0x050;                 // f32
constexpr uint32_t side_y = 0x054;                 // f32
constexpr uint32_t side_z = 0x058;                 // f32
constexpr uint32_t spawn_x = 0x05C;                // f32
constexpr uint32_t spawn_y = 0x060;                // f32
constexpr uint32_t spawn_z = 0x064;                // f32
constexpr uint32_t ai_goal_x = 0x068;              // f32
constexpr uint32_t ai_goal_y = 0x06C;              // f32
constexpr uint32_t ai_goal_z = 0x070;              // f32
constexpr uint32_t camera_lag = 0x074;             // f32
constexpr uint32_t gravity_x = 0x078;              // f32
constexpr uint32_t gravity_y = 0x07C;              // f32
constexpr uint32_t gravity_z = 0x080;              // f32
constexpr uint32_t push_x = 0x084;                 // f32
constexpr uint32_t push_z = 0x088;                 // f32
constexpr uint32_t squish = 0x08C;                 // f32
constexpr uint32_t squish_target = 0x090;          // f32
constexpr uint32_t camera_turn_rate = 0x094;       // f32
constexpr uint32_t down_z = 0x09C;                 // f32
constexpr uint32_t down_x = 0x0A0;                 // f32
constexpr uint32_t down_y = 0x0A4;                 // f32
constexpr uint32_t checkpoint_fraction = 0x0A8;    // f32
constexpr uint32_t ai_value_ac = 0x0AC;            // f32
constexpr uint32_t wheel_spin = 0x0B0;             // f32
constexpr uint32_t throttle = 0x0B4;               // f32
constexpr uint32_t brake = 0x0B8;                  // f32
constexpr uint32_t water_depth = 0x0C0;            // f32
constexpr uint32_t buoyancy = 0x0C4;               // f32
constexpr uint32_t camera_side_offset = 0x0C8;     // f32
constexpr uint32_t extra_height = 0x0D0;           // f32
constexpr uint32_t contact_point_a = 0x0D8;        // f32 x3
constexpr uint32_t contact_point_b = 0x0E4;        // f32 x3
constexpr uint32_t contact_point_c = 0x0F0;        // f32 x3
constexpr uint32_t contact_point_d = 0x0FC;        // f32 x3
constexpr uint32_t door_state = 0x108;             // u32
constexpr uint32_t drift_angle = 0x10C;            // s32
constexpr uint32_t last_yaw_offset = 0x110;        // s32
constexpr uint32_t engine_sound = 0x118;           // u32
constexpr uint32_t impulse_x = 0x11C;              // f32
constexpr uint32_t impulse_z = 0x120;              // f32
constexpr uint32_t ai_bananas = 0x124;             // f32
constexpr uint32_t lap_times = 0x128;              // s32 x5
constexpr uint32_t item_target = 0x140;            // u32
constexpr uint32_t held_item = 0x144;              // u32
constexpr uint32_t stop_request = 0x148;           // u32
constexpr uint32_t zipper_object = 0x14C;          // u32
constexpr uint32_t place_object = 0x150;           // u32
constexpr uint32_t ai_target_node = 0x154;         // u32
constexpr uint32_t node_target = 0x158;            // u32
constexpr uint32_t challenge_marker = 0x15C;       // u32
constexpr uint32_t visual_rot_y = 0x160;           // s16
constexpr uint32_t visual_rot_x = 0x162;           // s16
constexpr uint32_t visual_rot_z = 0x164;           // s16
constexpr uint32_t visual_rot_x_target = 0x166;    // s16
constexpr uint32_t travel_heading = 0x168;         // s16
constexpr uint32_t head_angle = 0x16A;             // s16
constexpr uint32_t head_target = 0x16C;            // s16
constexpr uint32_t countersteer_timer = 0x16E;     // s16
constexpr uint32_t hud_weapon_word = 0x170;        // s16
constexpr uint32_t weapon_kind = 0x172;            // s8
constexpr uint32_t weapon_count = 0x173;           // s8
constexpr uint32_t weapon_level = 0x174;           // s8
constexpr uint32_t magnet_timer = 0x175;           // s8
constexpr uint32_t magnet_sound = 0x178;           // u32
constexpr uint32_t shield_sound = 0x17C;           // u32
constexpr uint32_t sound_point = 0x180;            // u32
constexpr uint32_t magnet_level = 0x184;           // s8
constexpr uint32_t banana_count = 0x185;           // s8
constexpr uint32_t pending_hit = 0x187;            // s8
constexpr uint32_t banana_drop = 0x188;            // s8
constexpr uint32_t shield_level = 0x189;           // s8
constexpr uint32_t wobble_timer = 0x18A;           // s16
constexpr uint32_t hit_recover_timer = 0x18C;      // s16
constexpr uint32_t shield_timer = 0x18E;           // s16
constexpr uint32_t checkpoints_passed = 0x190;     // s16
constexpr uint32_t next_checkpoint = 0x192;        // s8
constexpr uint32_t lap = 0x193;                    // s8
constexpr uint32_t lap_timer_index = 0x194;        // s8
constexpr uint32_t magnet_imposed = 0x195;         // s8
constexpr uint32_t camera_yaw = 0x196;             // s16
constexpr uint32_t yaw_target = 0x198;             // s16
constexpr uint32_t loop_timer = 0x19A;             // s16
constexpr uint32_t bounce_turn = 0x19C;            // s16
constexpr uint32_t last_turnaround = 0x19E;        // s16
constexpr uint32_t heading = 0x1A0;                // s16
constexpr uint32_t yaw_offset = 0x1A2;             // s16
constexpr uint32_t roll = 0x1A4;                   // s16
constexpr uint32_t roll_offset = 0x1A6;            // s16
constexpr uint32_t checkpoint_test = 0x1A8;        // s16
constexpr uint32_t race_position = 0x1AA;          // s16
constexpr uint32_t finish_position = 0x1AC;        // s16
constexpr uint32_t display_position = 0x1AE;       // s16
constexpr uint32_t position_hold = 0x1B0;          // s16
constexpr uint32_t position_flash_timer = 0x1B2;   // s16
constexpr uint32_t track_offset_x = 0x1BA;         // s16
constexpr uint32_t track_offset_y = 0x1BC;         // s16
constexpr uint32_t ai_path_yaw = 0x1BE;            // s16
constexpr uint32_t ai_path_pitch = 0x1C0;          // s16
constexpr uint32_t ai_path_yaw_prev = 0x1C2;       // s16
constexpr uint32_t ai_path_pitch_prev = 0x1C4;     // s16
constexpr uint32_t ai_action_timer = 0x1C6;        // s16
constexpr uint32_t alt_route = 0x1C8;              // u8
constexpr uint32_t ai_action = 0x1C9;              // u8
constexpr uint32_t ai_route_byte = 0x1CA;          // s8
constexpr uint32_t vehicle_class = 0x1CB;          // u8 vehicle kind clamped to 0-2
constexpr uint32_t ai_start_skill = 0x1CC;         // s8
constexpr uint32_t boss_ai_byte = 0x1CD;           // u8
constexpr uint32_t ai_target_index = 0x1CE;        // u8
constexpr uint32_t arena_value = 0x1CF;            // s8
// In the egg challenge: the egg carried, the eggs hatched and the eggs in the nest.
constexpr uint32_t carried_egg = held_item;
constexpr uint32_t hatched_eggs = lap;
constexpr uint32_t nest_eggs = arena_value;
constexpr uint32_t spectate_point = 0x1D0;         // u8 spectate point the finish camera watches from
constexpr uint32_t wobble_steer = 0x1D1;           // s8
constexpr uint32_t impulse_timer = 0x1D2;          // s8
constexpr uint32_t boost_timer = 0x1D3;            // s8
constexpr uint32_t stunt_half_done = 0x1D4;        // s8
constexpr uint32_t spin_speed = stunt_half_done;   // s8: the hovercraft's name for it
constexpr uint32_t loop_hold_timer = 0x1D5;        // s8
constexpr uint32_t spin_recover = loop_hold_timer; // s8: the hovercraft's name for it
constexpr uint32_t vehicle = 0x1D6;                // s8
constexpr uint32_t vehicle_real = 0x1D7;           // s8
constexpr uint32_t finished = 0x1D8;               // s8
constexpr uint32_t finish_frames = 0x1D9;          // s8
constexpr uint32_t tumble_timer = 0x1DB;           // s8
constexpr uint32_t contact_surface = 0x1DC;        // u8 x4
constexpr uint32_t stunt = 0x1E0;                  // s8
constexpr uint32_t landing_strength = stunt;       // s8: the hovercraft's name for it
constexpr uint32_t steer = 0x1E1;                  // s8
constexpr uint32_t ground_contacts = 0x1E2;        // s8
constexpr uint32_t contact_bits = 0x1E3;           // u8
constexpr uint32_t object_contact_bits = 0x1E4;    // u8
constexpr uint32_t in_water = 0x1E5;               // s8
constexpr uint32_t drift_direction = 0x1E6;        // s8
constexpr uint32_t frame_counter = 0x1E7;          // s8
constexpr uint32_t pitch_input = 0x1E8;            // s8
constexpr uint32_t r_tap_window = 0x1EB;           // s8
constexpr uint32_t r_double_tap = 0x1EC;           // s8
constexpr uint32_t flatten_timer = 0x1ED;          // s8
constexpr uint32_t skid_frames = 0x1EE;            // s8
constexpr uint32_t fx_flags = 0x1EF;               // u8
constexpr uint32_t track_return = 0x1F0;           // s8
constexpr uint32_t tumble_state = 0x1F1;           // s8
constexpr uint32_t anim_request = 0x1F2;           // u8
constexpr uint32_t hit_flags = 0x1F3;              // u8
constexpr uint32_t start_boost_tried = 0x1F4;      // s8
constexpr uint32_t zipper_hit = 0x1F5;             // u8
constexpr uint32_t crash_timer = 0x1F6;            // s8
constexpr uint32_t opacity = 0x1F7;                // u8
constexpr uint32_t course_arrow = 0x1F8;           // u8
constexpr uint32_t course_arrow_timer = 0x1F9;     // u8
constexpr uint32_t turnaround_dir = 0x1FA;         // s8
constexpr uint32_t wheelspin_timer = 0x1FB;        // s8
constexpr uint32_t hop_timer = wheelspin_timer;    // s8: the hovercraft's name for it
constexpr uint32_t wrong_way = 0x1FC;              // u8
constexpr uint32_t spectate_index = 0x1FD;         // s8
constexpr uint32_t surface_kind = 0x1FE;           // u8
constexpr uint32_t surface_value = 0x1FF;          // u8
constexpr uint32_t door_timer = 0x200;             // s8
constexpr uint32_t particle_timer = 0x201;         // s8
constexpr uint32_t silver_coins = 0x202;           // s8
constexpr uint32_t boost_type = 0x203;             // s8
constexpr uint32_t stun_timer = 0x204;             // s16
constexpr uint32_t wobble_start = 0x206;           // s16
constexpr uint32_t ai_flags = 0x209;               // u8
constexpr uint32_t tail_lights = 0x20A;            // u8
constexpr uint32_t ai_last_position = 0x20B;       // u8
constexpr uint32_t a_released = 0x20C;             // u8
constexpr uint32_t delayed_sound = 0x20E;          // u16
constexpr uint32_t delayed_sound_timer = 0x210;    // u8
constexpr uint32_t item_release_latch = 0x211;     // u8
constexpr uint32_t elevation_band = 0x212;         // s8
constexpr uint32_t ai_stuck_time = 0x213;          // s8
constexpr uint32_t ai_reverse_timer = 0x214;       // s8
constexpr uint32_t ai_stuck_cooldown = 0x215;      // s8
constexpr uint32_t weapon_sound = 0x218;           // u32
constexpr uint32_t landing_sound = 0x21C;          // u32
constexpr uint32_t crash_sound = 0x220;            // u32
constexpr uint32_t size = 0x224;
constexpr uint32_t reserved = 552;
} // namespace racer_data

// CheckpointNode: 60 bytes per gate of the course's route.
namespace checkpoint_node {
constexpr uint32_t normal_x = 0x00;       // f32 x3: the gate plane's normal, the course direction
constexpr uint32_t plane_distance = 0x0C; // f32: -(normal . gate position)
constexpr uint32_t x = 0x10;              // f32 x3
constexpr uint32_t scale = 0x1C;          // f32: the gate's half-width
constexpr uint32_t distance = 0x20;       // f32: to the next node
constexpr uint32_t alt_distance = 0x24;   // f32: to the next node's alternative
constexpr uint32_t object = 0x28;         // u32 gate object
constexpr uint32_t radius = 0x2C;         // s16: the sort key while the array is built
constexpr uint32_t ai_values_a = 0x2E;    // s8 x4 per AI lane
constexpr uint32_t ai_values_b = 0x32;    // s8 x4
constexpr uint32_t lane_action = 0x36;    // s8 x4
constexpr uint32_t alt_index = 0x3A;      // s8 paired node, -1 none
constexpr uint32_t course_arrow = 0x3B;   // u8
constexpr uint32_t size = 0x3C;
} // namespace checkpoint_node

// LightSource: 136 bytes. Colours and intensity are 16.16.
namespace light_source {
constexpr uint32_t kind = 0x00; // 0 box, 1 sphere, 2 vertical cylinder
constexpr uint32_t type = 0x01; // 2 directional
constexpr uint32_t mask = 0x02; // category bits
constexpr uint32_t falloff = 0x03;
constexpr uint32_t enabled = 0x04;
constexpr uint32_t moved = 0x05;
constexpr uint32_t offset = 0x06; // three s16 from the owner
constexpr uint32_t owner = 0x0C;
constexpr uint32_t position = 0x10; // three f32
constexpr uint32_t colour = 0x1C;   // s32 red, green, blue, then intensity
constexpr uint32_t intensity = 0x28;
constexpr uint32_t change = 0x2C;     // s32 per tick for red, green, blue, intensity
constexpr uint32_t ticks_left = 0x3C; // u16 for red, green, blue, intensity
constexpr uint32_t table = 0x44;      // first LightColourTable entry, or 0
constexpr uint32_t table_count = 0x48;
constexpr uint32_t table_entry = 0x4A;
constexpr uint32_t table_ticks = 0x4C;
constexpr uint32_t table_total = 0x4E;
constexpr uint32_t bounds_min = 0x50; // three s16
constexpr uint32_t bounds_max = 0x56; // three s16
constexpr uint32_t radius = 0x5C;
constexpr uint32_t half_height = 0x60;
constexpr uint32_t half_depth = 0x64;
constexpr uint32_t radius_squared = 0x68;
constexpr uint32_t inverse_radius = 0x6C;
constexpr uint32_t yaw = 0x70, pitch = 0x72;               // s16
constexpr uint32_t yaw_change = 0x74, pitch_change = 0x76; // s16
constexpr uint32_t yaw_ticks = 0x78, pitch_ticks = 0x7A;   // u16, 0xFFFF without end
constexpr uint32_t direction = 0x7C;                       // three f32
constexpr uint32_t size = 136;
constexpr uint8_t kind_box = 0, kind_sphere = 1, kind_cylinder = 2;
constexpr uint8_t type_directional = 2;
constexpr uint16_t endless = 0xFFFF;
} // namespace light_source

// LightColourTable: a u32 whose low 16 bits count the entries, which start 20 bytes
// in: red, green, blue, intensity, then a u32 duration in ticks.
namespace light_colour_table {
constexpr uint32_t count = 0x00;
constexpr uint32_t entries = 20;
constexpr uint32_t duration = 4;
constexpr uint32_t entry_size = 8;
} // namespace light_colour_table

// The light fields of a light object's LevelObjectEntry.
namespace level_light_entry {
constexpr uint32_t kind_falloff = 0x08; // high nibble kind, low nibble fall-off
constexpr uint32_t type_mask = 0x09;    // top 3 bits type, low 5 bits mask
constexpr uint32_t colour = 0x0A;       // red, green, blue, intensity
constexpr uint32_t radius = 0x0E;       // s16
constexpr uint32_t half_height = 0x10;
constexpr uint32_t half_depth = 0x12;
constexpr uint32_t yaw = 0x14, pitch = 0x16;
constexpr uint32_t yaw_change = 0x18, pitch_change = 0x1A;
constexpr uint32_t table = 0x1C; // colour-table number in the level header, 7 or more none
constexpr uint32_t size = 0x1D;
} // namespace level_light_entry

// A light entry of an ObjectHeader (24 bytes).
namespace header_light_entry {
constexpr uint32_t yaw = 0x00, pitch = 0x01; // 1/256 turn
constexpr uint32_t colour = 0x02;            // red, green, blue, intensity
constexpr uint32_t misc_table = 0x06;        // u16 misc asset of a colour table, 0xFFFF none
constexpr uint32_t kind_enabled = 0x08;      // high nibble kind, low nibble enabled
constexpr uint32_t type = 0x09;
constexpr uint32_t falloff = 0x0A;
constexpr uint32_t mask = 0x0B;
constexpr uint32_t offset = 0x0C; // three s16
constexpr uint32_t radius = 0x12; // u16
constexpr uint32_t half_height = 0x14;
constexpr uint32_t half_depth = 0x16;
constexpr uint32_t size = 24;
} // namespace header_light_entry

// LightContribution: a light reaching the object being shaded, with the integer parts
// of its colour and its weighed intensity.
namespace light_contribution {
constexpr uint32_t light = 0x00;
constexpr uint32_t colour = 0x04; // u32 red, green, blue
constexpr uint32_t intensity = 0x10;
constexpr uint32_t size = 20;
constexpr uint32_t direction_size = 12; // three f32 in the parallel array
} // namespace light_contribution

// Font (1,024 bytes, after the font count in section 44).
namespace font {
constexpr uint32_t fixed_advance = 0x20; // u16; 0: every glyph its own advance
constexpr uint32_t line_height = 0x22;   // u16
constexpr uint32_t space_advance = 0x24; // u16: space and characters without a glyph rule
constexpr uint32_t tab_width = 0x26;     // u16
constexpr uint32_t load_count = 0x28;    // u8 users of the textures
constexpr uint32_t texture_ids = 0x40;   // 32 s16 2D texture ids, the first -1 ends them
constexpr uint32_t textures = 0x80;      // 32 u32 TextureHeader addresses while loaded
constexpr uint32_t glyphs = 0x100;       // FontGlyph for the codes 0x20 to 0x7F
constexpr uint32_t size = 1024;
constexpr uint32_t texture_slots = 32;
constexpr uint8_t first_glyph = 0x20;
constexpr uint8_t last_glyph = 0x7F;
} // namespace font

// FontGlyph: eight bytes.
namespace font_glyph {
constexpr uint32_t texture = 0; // index into the font's textures, 0xFF: no glyph
constexpr uint32_t advance = 1;
constexpr uint32_t x_offset = 2;
constexpr uint32_t y_offset = 3;
constexpr uint32_t u = 4; // left texel column
constexpr uint32_t v = 5; // top texel row
constexpr uint32_t width = 6;
constexpr uint32_t height = 7;
constexpr uint32_t size = 8;
constexpr uint8_t no_texture = 0xFF;
} // namespace font_glyph

// DialogueBox (40 bytes; eight in one array, box 0 the full-screen text box).
namespace dialogue_box {
constexpr uint32_t cursor_x = 0x00, cursor_y = 0x02; // s16
constexpr uint32_t left = 0x04, top = 0x06, right = 0x08, bottom = 0x0A;
constexpr uint32_t width = 0x0C, height = 0x0E;
constexpr uint32_t background = 0x10;                // RGBA; alpha 0: no background, no frame
constexpr uint32_t text_colour = 0x14;               // RGBA
constexpr uint32_t text_background = 0x18;           // RGBA; drawn when its alpha (+0x1B) is not 0
constexpr uint32_t opacity = 0x1C;                   // u8
constexpr uint32_t font = 0x1D;                      // u8, 0xFF: none
constexpr uint32_t flags = 0x1E;                     // u16
constexpr uint32_t origin_x = 0x20, origin_y = 0x22; // s16
constexpr uint32_t lines = 0x24;                     // first DialogueTextLine, 0: none
constexpr uint32_t size = 40;
constexpr uint32_t count = 8;
constexpr uint16_t flag_open = 0x8000;
constexpr uint16_t flag_ortho = 0x4000; // drawn with its own orthographic set-up
constexpr uint16_t flag_unused = 0x0001;
constexpr uint8_t no_font = 0xFF;
} // namespace dialogue_box

// DialogueTextLine (32 bytes; a pool of 64).
namespace dialogue_text_line {
constexpr uint32_t number = 0x01; // u8 0-254, the sort key; 0xFF: free
constexpr uint32_t text = 0x04;
constexpr uint32_t x = 0x08, y = 0x0A;             // s16, relative to the box
constexpr uint32_t extra_x = 0x0C, extra_y = 0x0E; // s16
constexpr uint32_t text_colour = 0x10, text_background = 0x14;
constexpr uint32_t opacity = 0x18, font = 0x19; // u8
constexpr uint32_t flags = 0x1A;                // u16: the box's flags when added
constexpr uint32_t next = 0x1C;
constexpr uint32_t size = 32;
constexpr uint32_t count = 64;
constexpr uint8_t free_number = 0xFF;
constexpr uint8_t max_number = 254;
} // namespace dialogue_text_line

// TextBoxLayout: 13 s32 on the stack of the text-box page drawer.
namespace text_box_layout {
constexpr uint32_t font = 0x00;
constexpr uint32_t left = 0x04, top = 0x08, right = 0x0C, bottom = 0x10;
constexpr uint32_t red = 0x14, green = 0x18, blue = 0x1C, alpha = 0x20;
constexpr uint32_t alignment = 0x24; // 4 centre, 0 left
constexpr uint32_t left_x = 0x28;    // x of left-aligned lines
constexpr uint32_t y = 0x2C;         // y of the next line
constexpr uint32_t spacing = 0x30;
constexpr uint32_t size = 52;
} // namespace text_box_layout

// A subtitle line's header; its zero-terminated text follows.
namespace subtitle_line {
constexpr uint32_t follows = 0; // non-zero: a line
constexpr uint32_t red = 1, green = 2, blue = 3, alpha = 4;
constexpr uint32_t font = 5;
constexpr uint32_t alignment = 6; // 4 centre, 1 right, else left
constexpr uint32_t tenths = 7;    // display time in tenths of a second
constexpr uint32_t text = 8;
} // namespace subtitle_line

// RumbleEffect: one entry of the rumble effect table (misc asset 19).
namespace rumble_effect {
constexpr uint32_t strength = 0; // s16; 0: the effect does nothing
constexpr uint32_t duration = 2; // s16 ticks
constexpr uint32_t size = 4;
} // namespace rumble_effect

// RumbleState: the effect running on one controller port.
namespace rumble_state {
constexpr uint32_t effect = 0;      // s16, -1 when none
constexpr uint32_t level = 2;       // s16 drive level
constexpr uint32_t remaining = 4;   // s16 ticks; the effect ends at 0 or less
constexpr uint32_t accumulator = 6; // s16 pulse accumulator
constexpr uint32_t elapsed = 8;     // s16 ticks since the effect began; negative while resting
constexpr uint32_t size = 10;
} // namespace rumble_state

// MenuImage: a menu image's placement (its first 24 bytes an ObjTransform) and the
// menu asset drawn there.
namespace menu_image {
constexpr uint32_t rot_y = obj_transform::y_rotation;
constexpr uint32_t rot_x = obj_transform::x_rotation;
constexpr uint32_t rot_z = obj_transform::z_rotation;
constexpr uint32_t asset = 0x06; // s16 menu asset number
constexpr uint32_t scale = obj_transform::scale;
constexpr uint32_t x = obj_transform::x_position;
constexpr uint32_t y = obj_transform::y_position;
constexpr uint32_t z = obj_transform::z_position;
constexpr uint32_t frame = 0x18; // s16: a sprite's frame, an object's model index
constexpr uint32_t random_a = 0x1A, random_b = 0x1B, random_c = 0x1C;
constexpr uint32_t anim_frame = 0x1D; // s8: an object's animation frame
constexpr uint32_t size = 32;
} // namespace menu_image

// MenuButton: one slot of the menu button pool; each field twice, for halves 0 and 1.
namespace menu_button {
constexpr uint32_t vertices = 0x00;  // u32 vertex set of half 0, +4 of half 1
constexpr uint32_t triangles = 0x08; // u32 triangle set
constexpr uint32_t texture = 0x10;   // u32 TextureHeader or 0
constexpr uint32_t immediate = 0x18; // u32 1 drawn at once, 0 queued
constexpr uint32_t size = 32;
constexpr uint32_t vertex_count = 20;
constexpr uint32_t triangle_count = 10;
} // namespace menu_button

// MenuScreenElement: one entry of a table-driven menu screen; a data word of 0 ends a
// list.
namespace menu_screen_element {
constexpr uint32_t enter_x = 0x00, enter_y = 0x02; // s16
constexpr uint32_t rest_x = 0x04, rest_y = 0x06;
constexpr uint32_t leave_x = 0x08, leave_y = 0x0A;
constexpr uint32_t red = 0x0C, green = 0x0D, blue = 0x0E, alpha = 0x0F;
constexpr uint32_t opacity = 0x10;
constexpr uint32_t param1 = 0x11;
constexpr uint32_t param2 = 0x12;
constexpr uint32_t kind = 0x13;
constexpr uint32_t data = 0x14;
constexpr uint32_t p0 = 0x18, p1 = 0x1A, p2 = 0x1C, p3 = 0x1E; // s16
constexpr uint32_t size = 32;
} // namespace menu_screen_element

// CharacterGridEntry: the candidates a stick direction tries (a list ends at its
// length or at -1), then the character id.
namespace character_grid_entry {
constexpr uint32_t up = 0x00, up_count = 2;
constexpr uint32_t down = 0x02, down_count = 2;
constexpr uint32_t left = 0x04, left_count = 4;
constexpr uint32_t right = 0x08, right_count = 4;
constexpr uint32_t character = 0x0C; // s16
constexpr uint32_t size = 14;
} // namespace character_grid_entry

// CharselectMusicSlot: the character whose two music channels it holds (-1 none).
namespace charselect_music_slot {
constexpr uint32_t character = 0x00; // s8
constexpr uint32_t delay = 0x01;     // s8 frames
constexpr uint32_t volume = 0x02;    // s16 0-127
} // namespace charselect_music_slot

// A title caption's keyframes: text, four times, three positions.
namespace title_caption {
constexpr uint32_t text = 0x00;
constexpr uint32_t t0 = 0x04, t1 = 0x08, t2 = 0x0C, t3 = 0x10; // f32
constexpr uint32_t x0 = 0x14, y0 = 0x18, x1 = 0x1C, y1 = 0x20, x2 = 0x24, y2 = 0x28;
constexpr uint32_t size = 44;
} // namespace title_caption

// An entry of the title captions' trail.
namespace title_trail_entry {
constexpr uint32_t text = 0x00;
constexpr uint32_t x = 0x08, y = 0x0A; // s16
constexpr uint32_t age = 0x0C;         // s32
constexpr uint32_t size = 16;
} // namespace title_trail_entry

// GhostNode: one sample of a time-trial ghost, six big-endian s16 fields.
namespace ghost_node {
constexpr uint32_t x = 0;
constexpr uint32_t y = 2; // with the tilt height correction
constexpr uint32_t z = 4;
constexpr uint32_t roll = 6;
constexpr uint32_t pitch = 8;
constexpr uint32_t yaw = 10;
constexpr uint32_t size = 12;
} // namespace ghost_node

// The time-trial ghost object's own words.
namespace ghost_object {
constexpr uint32_t step_word = 0x74;     // cleared on every replay step
constexpr uint32_t elapsed_ticks = 0x78; // s32 since the start
constexpr uint32_t own_header = 0x7C;    // its ObjectHeader, kept at initialise
} // namespace ghost_object

// A stored ghost: this header, then its GhostNode records.
namespace ghost_slot {
constexpr uint32_t checksum = 0; // s16: 16-bit sum of the bytes from 2 to the last node's end
constexpr uint32_t racer = 2;    // byte
constexpr uint32_t spare = 3;    // byte, 0
constexpr uint32_t time = 4;     // s16 ticks
constexpr uint32_t count = 6;    // s16 nodes
constexpr uint32_t nodes = 8;
constexpr uint32_t size = 0x1100;
} // namespace ghost_slot

// The ghost file: "GHSS", seven 4-byte directory entries (six ghosts, then the end
// marker), the rest of a 256-byte header spare, then six slots.
namespace ghost_file {
constexpr uint32_t magic = 0;
constexpr uint32_t directory = 4;
constexpr uint32_t entry_size = 4;
constexpr uint32_t entry_level = 0;   // byte, 255 free
constexpr uint32_t entry_vehicle = 1; // byte
constexpr uint32_t entry_offset = 2;  // s16 from the file's start
constexpr uint32_t ghosts = 6;
constexpr uint32_t header_used = 32;
constexpr uint32_t header_size = 0x100;
constexpr uint32_t size = 0x6700;
} // namespace ghost_file

// The game-data and time-data files: a magic word, then the packed forms.
namespace pak_save_file {
constexpr uint32_t magic = 0;
constexpr uint32_t record = 4;
constexpr uint32_t game_data_used = 44;
constexpr uint32_t game_data_size = 256;
constexpr uint32_t time_data_used = 388;
constexpr uint32_t time_data_size = 512;
} // namespace pak_save_file

} // namespace game::records
