// The game's audio library: console addresses of its data and the layouts of its
// records (heap and lists, synthesizer, event queue, bank and sequence files, the
// compressed sequence reader), named once for the game code and the test fixtures.
//
// Threads: the audio library runs on the game's main thread (posting events) and on
// the audio thread (rendering). It takes no host lock: only one console thread runs
// at a time and switches happen only inside the console's message-queue calls, none
// of which is made inside a list change. The interrupt-mask calls around list work
// are kept as the game makes them; on this host they do nothing.
#pragma once

#include <cstdint>

namespace game::data {

// Audio heap: the record and the block `audio_init` gives it.
constexpr uint32_t audio_heap = 0x80116268;
constexpr uint32_t audio_heap_block = 0x800EC4E0;
constexpr int32_t audio_heap_length = 0x29D88;

// u32: the AudioGlobals record, whose first member is the current Synthesizer (0
// while none exists).
constexpr uint32_t audio_globals = 0x800E3D10;

// f64 game data: microseconds per second, as the sequence time conversions read them.
constexpr uint32_t cseq_sec_to_ticks_scale = 0x800E9A30;
constexpr uint32_t cseq_ticks_to_sec_scale = 0x800E9A38;

// The filter chain's game data.
constexpr uint32_t eqpower_table = 0x800E3D30;          // s16[128], equal-power gains
constexpr uint32_t envmixer_rate_scale = 0x800E9B78;    // f64: scale of a ramp rate's fraction
constexpr uint32_t resample_ratio_limit = 0x800E9BA8;   // f64: the highest pitch ratio
constexpr uint32_t resample_ratio_clamp = 0x800E9BB0;   // f32: the ratio above the limit becomes
constexpr uint32_t fx_switch = 0x800DD420;              // u8: non-zero = effects run
constexpr uint32_t fx_depth_divisor = 0x800E7448;       // f64, as the effect set-up reads it
constexpr uint32_t fx_depth_divisor_param = 0x800E7420; // f64, as the parameter changer reads it
// EffectParams tables of effect types 1 to 5, and of every type without its own.
constexpr uint32_t fx_params_type1 = 0x800DD430;
constexpr uint32_t fx_params_type2 = 0x800DD498;
constexpr uint32_t fx_params_type3 = 0x800DD548;
constexpr uint32_t fx_params_type4 = 0x800DD570;
constexpr uint32_t fx_params_type5 = 0x800DD520;
constexpr uint32_t fx_params_default = 0x800DD598;
// The envelope mixer's assertion texts (expression, file) and lines.
constexpr uint32_t envmixer_assert_late_expr = 0x800E9AE0; // an update stamped before its chunk
constexpr uint32_t envmixer_assert_late_file = 0x800E9AF0;
constexpr int32_t envmixer_assert_late_line = 104;
constexpr uint32_t envmixer_assert_long_expr = 0x800E9AF8; // a stretch longer than a chunk
constexpr uint32_t envmixer_assert_long_file = 0x800E9B18;
constexpr int32_t envmixer_assert_long_line = 105;
constexpr uint32_t envmixer_assert_source_expr = 0x800E9B20; // a mixer without a source
constexpr uint32_t envmixer_assert_source_file = 0x800E9B28;
constexpr int32_t envmixer_assert_source_line = 373;

// The synthesizer's game data.
constexpr uint32_t stereo_pan_mode = 0x800DD5C0;               // s16: 0 as given, 1 centre, 2 half width
constexpr uint32_t cent_ratio_up = 0x800E9A40;                 // f32: the pitch ratio of one cent up
constexpr uint32_t cent_ratio_down = 0x800E9A44;               // f32: one cent down
constexpr uint32_t synth_microseconds_per_second = 0x800E7450; // f64

// The sound player's globals.
constexpr uint32_t sound_allocated_head = 0x800DCC20; // u32 SoundState, newest first
constexpr uint32_t sound_allocated_tail = 0x800DCC24; // u32 SoundState, the oldest
constexpr uint32_t sound_free_head = 0x800DCC28;      // u32 SoundState
constexpr uint32_t sound_player = 0x800DCC2C;         // u32 SoundPlayer (game data)
constexpr uint32_t sound_global_volume = 0x800DCC30;  // s32 0 .. 256
constexpr uint32_t sound_voice_count = 0x800DCC34;    // s16 states holding a voice
constexpr uint32_t sound_group_volumes = 0x8011A1A8;  // u32 address of the s16 table

// The audio manager's records and counters.
constexpr uint32_t audio_manager = 0x80116510;            // AudioManager
constexpr uint32_t audio_manager_globals = 0x80116750;    // its AudioGlobals member
constexpr uint32_t audio_thread_stack_top = 0x801197B0;   // the stack grows down to 0x801167B0
constexpr uint32_t audio_min_frame_samples = 0x80119BA8;  // s32
constexpr uint32_t audio_frame_samples = 0x80119BAC;      // s32
constexpr uint32_t audio_max_frame_samples = 0x80119BB0;  // s32, every output buffer's size
constexpr uint32_t audio_command_count = 0x80119BB4;      // s32
constexpr uint32_t audio_frame_count = 0x800DCBF0;        // u32
constexpr uint32_t audio_dma_count = 0x800DCBF4;          // u32 transfers since the last clear
constexpr uint32_t audio_command_list_index = 0x800DCBF8; // u32 0 or 1
constexpr uint32_t audio_dma_state = 0x801197B0;          // AudioDmaState
constexpr uint32_t audio_dma_buffers = 0x801197C0;        // AudioDmaBuffer[50]
constexpr uint32_t audio_dma_io_messages = 0x80119BC0;    // 50 I/O requests of 24 bytes
constexpr uint32_t audio_dma_queue = 0x8011A070;          // OSMesgQueue
constexpr uint32_t audio_dma_queue_slots = 0x8011A088;    // 50 messages
// The audio task's microcode, as the game's data holds it.
constexpr uint32_t audio_boot_ucode = 0x800D8A20;
constexpr uint32_t audio_ucode = 0x800D7B60;
constexpr uint32_t audio_ucode_data = 0x800E9E50;

// The game's sound and music data, filled once by audio_init.
constexpr uint32_t sequence_file = 0x80116278;          // u32 sequence file
constexpr uint32_t music_sequence_buffer = 0x8011627C;  // u32 buffer of the music being started
constexpr uint32_t jingle_sequence_buffer = 0x80116280; // u32 buffer of the jingle being started
constexpr uint32_t sequence_lengths = 0x8011628C;       // u32 array: each sequence's bytes, even
constexpr uint32_t music_bank_file = 0x80116290;
constexpr uint32_t sound_bank_file = 0x80116294;
constexpr uint32_t sound_table = 0x80116298; // SoundTableEntry array
constexpr uint32_t music_table = 0x8011629C; // MusicTableEntry array
constexpr uint32_t sound_table_count = 0x801162A0;
constexpr uint32_t music_table_count = 0x801162A4;
constexpr uint32_t sound_table_size = 0x801162A8; // bytes
constexpr uint32_t music_table_size = 0x801162AC;
constexpr uint32_t music_player = 0x800DCBA0;  // u32 CompactSequencePlayer
constexpr uint32_t jingle_player = 0x800DCBA4; // u32 CompactSequencePlayer

// The sound interface's globals.
constexpr uint32_t sound_spare_handle = 0x80116500;         // SoundHandle of sound_play without one
constexpr uint32_t sound_spatial_spare_handle = 0x80116504; // of sound_play_spatial
constexpr uint32_t sound_direct_spare_handle = 0x80116508;  // of sound_play_direct
constexpr uint32_t sound_volume_level = 0x801164F9;         // u8 the last sound_volume_change level
constexpr uint32_t sound_volume_reset_flag = 0x801164F8;    // u8, stored only
constexpr uint32_t delayed_sounds = 0x801162C8;             // DelayedSound[8]
constexpr uint32_t delayed_sound_count = 0x800DCBC8;        // s32

// Music and jingle control. Words marked (data) start as the game's data gives them.
constexpr uint32_t music_volume_byte = 0x800DCBA8;        // u8 0 .. 127
constexpr uint32_t jingle_volume_byte = 0x800DCBAC;       // u8
constexpr uint32_t music_enabled = 0x800DCBB0;            // u8 (data)
constexpr uint32_t event_jingle = 0x800DCBB4;             // u8: music_jingle_play started one
constexpr uint32_t music_change_blocked = 0x800DCBB8;     // s32
constexpr uint32_t music_start_count = 0x800DCBBC;        // u32 count register at the last music_play
constexpr uint32_t music_fade_factor = 0x800DCBC0;        // f32 0.0 .. 1.0 (data)
constexpr uint32_t music_volume_setting = 0x800DCBC4;     // s32 0 .. 256 (data)
constexpr uint32_t music_pending = 0x800DCBCC;            // u8 sequence id, 0 = none
constexpr uint32_t jingle_pending = 0x800DCBD0;           // u8
constexpr uint32_t music_level = 0x800DCBDC;              // s32 level factor (data)
constexpr uint32_t music_voicelimit_blocked = 0x800DCBE0; // u8
constexpr uint32_t music_current = 0x80116284;            // u8 sequence id
constexpr uint32_t jingle_current = 0x80116285;           // u8
constexpr uint32_t music_tempo_bpm = 0x801162B0;          // s16 beats per minute, -1 until known
constexpr uint32_t music_beat_accumulator = 0x801162B4;   // f32, the host hook's own
constexpr uint32_t music_fade_progress = 0x801162B8;      // s32 frames
constexpr uint32_t music_fade_length = 0x801162BC;        // s32 frames: > 0 in, < 0 out, 0 none
constexpr uint32_t music_active = 0x801162C0;             // u8
constexpr uint32_t line_jingle_active = 0x801162C1;       // u8
constexpr uint32_t music_pending_mask = 0x801164FC;       // s32 channel mask for the pending start, -1 none
constexpr uint32_t music_sequence = 0x80116308;           // CompactSequence
constexpr uint32_t jingle_sequence = 0x80116400;          // CompactSequence
// f32 game data: beats per minute to microseconds per beat, for each player.
constexpr uint32_t music_tempo_scale = 0x800E4F6C;
constexpr uint32_t jingle_tempo_scale = 0x800E4F7C;

} // namespace game::data

namespace game::records {

// AudioHeap: a bump allocator over one block.
namespace audio_heap {
constexpr uint32_t start = 0x00; // first usable address, a multiple of 16
constexpr uint32_t top = 0x04;   // next free address, a multiple of 16
constexpr uint32_t size = 0x08;  // s32 usable bytes from start
constexpr uint32_t spare = 0x0C; // 0
constexpr uint32_t record_size = 16;
constexpr uint32_t alignment = 16;
} // namespace audio_heap

// AudioLink: the first member of every listed record. A list is an AudioLink used as
// its head; head.next is the first element, whose prev is the head itself.
namespace audio_link {
constexpr uint32_t next = 0x00;
constexpr uint32_t prev = 0x04;
constexpr uint32_t size = 8;
} // namespace audio_link

// Synthesizer.
namespace synthesizer {
constexpr uint32_t player_list = 0x00;
constexpr uint32_t free_voices = 0x04; // AudioLink heads
constexpr uint32_t busy_voices = 0x0C;
constexpr uint32_t done_voices = 0x14;
constexpr uint32_t update_time = 0x1C; // s32 sample time
constexpr uint32_t frame_time = 0x20;  // s32 sample time
constexpr uint32_t dma_maker = 0x24;
constexpr uint32_t heap = 0x28;
constexpr uint32_t free_updates = 0x2C;
constexpr uint32_t main_bus = 0x30;
constexpr uint32_t aux_buses = 0x34; // array of aux_bus_count AuxBus records
constexpr uint32_t output_stage = 0x38;
constexpr uint32_t voice_count = 0x3C;
constexpr uint32_t aux_bus_count = 0x40;
constexpr uint32_t output_rate = 0x44;
constexpr uint32_t chunk_limit = 0x48;
constexpr uint32_t size = 0x4C;
constexpr uint32_t aux_bus_stride = 76;
constexpr int32_t aux_buses_used = 2;
constexpr int32_t max_chunk = 160;
} // namespace synthesizer

namespace synth_config {
constexpr uint32_t voice_count = 0x04;
constexpr uint32_t update_count = 0x08;
constexpr uint32_t dma_maker = 0x10;
constexpr uint32_t heap = 0x14;
constexpr uint32_t output_rate = 0x18;
constexpr uint32_t effect_type = 0x1C;          // u8[2]
constexpr uint32_t custom_effect_params = 0x20; // u32[2]
constexpr uint32_t size = 0x28;
} // namespace synth_config

// The head of every player record.
namespace synth_player {
constexpr uint32_t next = 0x00;
constexpr uint32_t player_data = 0x04;
constexpr uint32_t handler = 0x08; // (player) -> microseconds until the next call
constexpr uint32_t next_call_time = 0x10;
constexpr uint32_t size = 0x14;
} // namespace synth_player

// A voice owned by a player.
namespace synth_voice {
constexpr uint32_t link = 0x00;
constexpr uint32_t physical_voice = 0x08;
constexpr uint32_t wave_table = 0x0C;
constexpr uint32_t owner_data = 0x10;
constexpr uint32_t state = 0x14;       // s16
constexpr uint32_t priority = 0x16;    // s16, larger wins
constexpr uint32_t effect_bus = 0x18;  // s16
constexpr uint32_t no_resample = 0x1A; // s16
constexpr uint32_t size = 0x1C;
} // namespace synth_voice

namespace voice_config {
constexpr uint32_t priority = 0x00;    // s16
constexpr uint32_t effect_bus = 0x02;  // s16
constexpr uint32_t no_resample = 0x04; // u8
constexpr uint32_t size = 8;
} // namespace voice_config

namespace physical_voice {
constexpr uint32_t link = 0x00;
constexpr uint32_t owner = 0x08;
constexpr uint32_t update_target = 0x0C; // always the record's own mixer
constexpr uint32_t loader = 0x10;        // SampleLoader, 72 bytes
constexpr uint32_t resampler = 0x58;     // Resampler, 52 bytes
constexpr uint32_t mixer = 0x8C;         // EnvelopeMixer, 76 bytes
constexpr uint32_t steal_delay = 0xD8;   // s32 samples
constexpr uint32_t aux_bus_index = 0xDC; // u8
constexpr uint32_t size = 224;
constexpr int32_t stolen_delay = 512;
} // namespace physical_voice

// ParamUpdate: one pending parameter change of a voice.
namespace param_update {
constexpr uint32_t next = 0x00;
constexpr uint32_t time = 0x04;        // s32 absolute sample time
constexpr uint32_t type = 0x08;        // s16 FilterParamId
constexpr uint32_t no_resample = 0x0A; // s16, start kinds only
constexpr uint32_t data = 0x0C;
constexpr uint32_t extra = 0x10;
constexpr uint32_t extra2 = 0x14;
constexpr uint32_t extra3 = 0x18;
constexpr uint32_t size = 28;
// The start-with-parameters form (FpStartVoiceWithParams).
constexpr uint32_t start_pitch = 0x0C;  // f32
constexpr uint32_t start_volume = 0x10; // s16
constexpr uint32_t start_pan = 0x12;    // u8
constexpr uint32_t start_fx_mix = 0x13; // u8
constexpr uint32_t start_ramp = 0x14;   // s32 samples, 0 = full volume at once
constexpr uint32_t start_wave_table = 0x18;
} // namespace param_update

// AudioFilter: the head of every filter record.
namespace audio_filter {
constexpr uint32_t source = 0x00;
// (filter, s16* output offset, s32 samples, s32 sample time, stack: command cursor)
// -> address after the last command written
constexpr uint32_t handler = 0x04;
constexpr uint32_t control = 0x08;       // (filter, s32 FilterParamId, argument)
constexpr uint32_t input_buffer = 0x0C;  // s16
constexpr uint32_t output_buffer = 0x0E; // s16
constexpr uint32_t type = 0x10;          // s32 FilterType
constexpr uint32_t size = 20;
} // namespace audio_filter

// Command numbers of filter controls and ParamUpdate types (one numbering).
enum class FilterParamId : int16_t {
    FpFreeVoice = 0,
    FpSetSource = 1,
    FpAddSource = 2,
    FpAddUpdate = 3,
    FpReset = 4,
    FpSetWaveTable = 5,
    FpSetOutputAddress = 6,
    FpSetPitch = 7,
    FpSetPassThrough = 8,
    FpStart = 9,
    FpSetVolume = 11,
    FpSetPan = 12,
    FpStartVoiceWithParams = 13,
    FpStartVoice = 14,
    FpStopVoice = 15,
    FpSetFxMix = 16,
    FpRemoveSource = 17,
};

// FilterType, as AudioFilter.type holds it.
enum class FilterType : int32_t {
    Loader = 0,
    Resampler = 1,
    Save = 3,
    EnvelopeMixer = 4,
    Effect = 5,
    AuxBus = 6,
    MainBus = 7,
};

// SampleLoader: the first filter of a physical voice.
namespace sample_loader {
constexpr uint32_t state = 0x14;      // 32-byte ADPCM decoder state
constexpr uint32_t loop_state = 0x18; // 32-byte decoder state at the loop start
constexpr uint32_t loop_start = 0x1C; // s32 samples
constexpr uint32_t loop_end = 0x20;
constexpr uint32_t loop_count = 0x24; // s32, -1 for ever
constexpr uint32_t wave_table = 0x28;
constexpr uint32_t book_bytes = 0x2C;
constexpr uint32_t dma = 0x30;      // console address of the DMA callback
constexpr uint32_t dma_data = 0x34; // the callback's private word
constexpr uint32_t sample = 0x38;   // s32 play position
constexpr uint32_t frame_used = 0x3C;
constexpr uint32_t fresh = 0x40;
constexpr uint32_t fetch_address = 0x44;
constexpr uint32_t size = 72;
constexpr uint32_t state_size = 32;
constexpr int32_t frame_samples = 16;
constexpr int32_t frame_bytes = 9;
} // namespace sample_loader

namespace resampler {
constexpr uint32_t state = 0x14;
constexpr uint32_t ratio = 0x18; // f32
constexpr uint32_t pass_through = 0x1C;
constexpr uint32_t carry = 0x20; // f32
constexpr uint32_t fresh = 0x24;
constexpr uint32_t spare1 = 0x28;
constexpr uint32_t spare2 = 0x2C;
constexpr uint32_t running = 0x30;
constexpr uint32_t size = 52;
constexpr uint32_t state_size = 32;
} // namespace resampler

// AuxBus and MainBus share the source list; an AuxBus also holds its effect.
namespace filter_bus {
constexpr uint32_t input_count = 0x14;
constexpr uint32_t input_capacity = 0x18;
constexpr uint32_t inputs = 0x1C;
constexpr uint32_t effect = 0x20; // AuxBus only: its ReverbEffect
constexpr uint32_t aux_size = 76;
constexpr uint32_t main_size = 32;
} // namespace filter_bus

namespace save_filter {
constexpr uint32_t output_address = 0x14;
constexpr uint32_t spare = 0x18;
constexpr uint32_t size = 28;
} // namespace save_filter

namespace envelope_mixer {
constexpr uint32_t state = 0x14;
constexpr uint32_t pan = 0x18;    // s16 0..127
constexpr uint32_t volume = 0x1A; // s16 target volume
constexpr uint32_t start_left = 0x1C;
constexpr uint32_t start_right = 0x1E;
constexpr uint32_t dry_gain = 0x20;
constexpr uint32_t wet_gain = 0x22;
constexpr uint32_t left_rate_frac = 0x24; // u16
constexpr uint32_t left_rate = 0x26;      // s16
constexpr uint32_t left_target = 0x28;
constexpr uint32_t right_rate_frac = 0x2A;
constexpr uint32_t right_rate = 0x2C;
constexpr uint32_t right_target = 0x2E;
constexpr uint32_t ramp_position = 0x30; // s32 samples
constexpr uint32_t ramp_length = 0x34;
constexpr uint32_t refresh = 0x38;
constexpr uint32_t pending_first = 0x3C;
constexpr uint32_t pending_last = 0x40;
constexpr uint32_t spare = 0x44;
constexpr uint32_t running = 0x48;
constexpr uint32_t size = 76;
constexpr uint32_t state_size = 80;
} // namespace envelope_mixer

namespace reverb_effect {
constexpr uint32_t line_start = 0x14;
constexpr uint32_t write_pos = 0x18;
constexpr uint32_t line_length = 0x1C; // samples
constexpr uint32_t sections = 0x20;
constexpr uint32_t section_count = 0x24; // u8
constexpr uint32_t section_setter = 0x28;
constexpr uint32_t size = 44;
constexpr uint32_t pool_colour = 0x00FFFFFF;
} // namespace reverb_effect

namespace delay_section {
constexpr uint32_t input_tap = 0x00; // samples behind the write position
constexpr uint32_t output_tap = 0x04;
constexpr uint32_t forward_gain = 0x08; // s16 Q15
constexpr uint32_t feedback_gain = 0x0A;
constexpr uint32_t output_gain = 0x0C;
constexpr uint32_t mod_step = 0x10;  // f32
constexpr uint32_t mod_phase = 0x14; // f32
constexpr uint32_t mod_drift = 0x18; // s32 samples
constexpr uint32_t mod_depth = 0x1C; // f32 samples
constexpr uint32_t low_pass = 0x20;
constexpr uint32_t mod_resampler = 0x24; // a Resampler record: state, carry and fresh used
constexpr uint32_t size = 40;
} // namespace delay_section

namespace low_pass_filter {
constexpr uint32_t cutoff = 0x00; // s16
constexpr uint32_t input_gain = 0x02;
constexpr uint32_t coefficients = 0x08; // s16[16] Q14
constexpr uint32_t filter_state = 0x28; // 8 bytes
constexpr uint32_t fresh = 0x2C;
constexpr uint32_t size = 48;
constexpr uint32_t coefficient_count = 16;
constexpr uint32_t state_size = 8;
} // namespace low_pass_filter

// EffectParams: s32 words; eight per section after the two of the head.
namespace effect_params {
constexpr uint32_t section_count = 0;
constexpr uint32_t line_length = 1;
constexpr uint32_t first_section = 2;
constexpr uint32_t words_per_section = 8;
// Word indices within a section.
constexpr uint32_t input_tap = 0, output_tap = 1, feedback_gain = 2, forward_gain = 3, output_gain = 4, mod_rate = 5,
                   mod_depth = 6, cutoff = 7;
} // namespace effect_params

// EventQueue: a pool of items, a free list and a time-ordered pending list.
namespace event_queue {
constexpr uint32_t free_list = 0x00;   // AudioLink head
constexpr uint32_t event_list = 0x08;  // AudioLink head, earliest first
constexpr uint32_t event_count = 0x10; // s32, 0
constexpr uint32_t size = 20;
} // namespace event_queue

namespace audio_event_item {
constexpr uint32_t link = 0x00;
constexpr uint32_t delta = 0x08; // s32 microseconds after the item before it
constexpr uint32_t event = 0x0C; // AudioEvent
constexpr uint32_t size = 28;
} // namespace audio_event_item

// AudioEvent: 16 bytes, a type and a payload laid out by type.
namespace audio_event {
constexpr uint32_t type = 0x00; // s16 AudioEventType
constexpr uint32_t size = 16;
// MIDI form
constexpr uint32_t ticks = 0x04; // s32
constexpr uint32_t status = 0x08;
constexpr uint32_t byte1 = 0x09;
constexpr uint32_t byte2 = 0x0A;
constexpr uint32_t duration = 0x0C; // u32 ticks
// Meta form: status 0xFF, meta type 0x51, tempo bytes most significant first
constexpr uint32_t meta_type = 0x09;
constexpr uint32_t meta_length = 0x0A;
constexpr uint32_t tempo = 0x0B; // three bytes
// Single-value forms
constexpr uint32_t value = 0x04; // u32 voice, sequence or bank; s16 volume
// Envelope form
constexpr uint32_t envelope_voice = 0x04;
constexpr uint32_t envelope_duration = 0x08; // s32 microseconds
constexpr uint32_t envelope_gain = 0x0C;     // u8
// Oscillator form
constexpr uint32_t oscillator_voice = 0x04;
constexpr uint32_t oscillator_state = 0x08;
constexpr uint32_t oscillator_channel = 0x0C; // u8
} // namespace audio_event

enum class AudioEventType : int16_t {
    EvNone = -1,
    EvSeqNext = 0,
    EvSeqMidi = 1,
    EvPlayerMidi = 2,
    EvTempo = 3,
    EvSeqEnd = 4,
    EvNoteEnd = 5,
    EvEnvelope = 6,
    EvPlayerMeta = 7,
    EvFrameTick = 9,
    EvSetVolume = 10,
    EvSetPriority = 12,
    EvSetSequence = 13,
    EvSetBank = 14,
    EvPlay = 15,
    EvStopFinish = 16,
    EvStopRequest = 17,
    EvTrackEnd = 18,
    EvLoopStart = 19,
    EvLoopEnd = 20,
    EvNoteOff = 21,
    EvTremolo = 22,
    EvVibrato = 23,
};

constexpr int32_t event_delta_at_end = 0x7FFFFFFF; // post after every pending event

// The sound player: a SynthPlayer head with its own event queue and a pool of
// SoundStates.
namespace sound_player {
constexpr uint32_t player = 0x00;     // SynthPlayer
constexpr uint32_t events = 0x14;     // EventQueue
constexpr uint32_t next_event = 0x28; // AudioEvent taken off the queue last
constexpr uint32_t synth = 0x38;
constexpr uint32_t last_state = 0x3C;
constexpr uint32_t states = 0x40;
constexpr uint32_t sound_limit_max = 0x44; // s32
constexpr uint32_t sound_limit = 0x48;     // s32 states that may hold a voice
constexpr uint32_t frame_time = 0x4C;      // s32 microseconds between ticks
constexpr uint32_t next_delta = 0x50;      // s32
constexpr uint32_t cur_time = 0x54;        // s32
constexpr uint32_t size = 0x58;
constexpr int32_t tick_period = 33000;
// The group-volume table's heap block: one group asked for, rounded up to 16 bytes.
constexpr uint32_t group_slots = 8;
} // namespace sound_player

namespace sound_player_config {
constexpr uint32_t max_sounds = 0x00;
constexpr uint32_t max_events = 0x04;
constexpr uint32_t sound_limit = 0x08;
constexpr uint32_t heap = 0x0C;
constexpr uint32_t group_count = 0x10; // u16
constexpr uint32_t size = 0x14;
} // namespace sound_player_config

// SoundState: one sound starting, playing or fading; listed through its AudioLink.
namespace sound_state {
constexpr uint32_t next = 0x00;
constexpr uint32_t prev = 0x04;
constexpr uint32_t sound = 0x08; // BankSound
constexpr uint32_t voice = 0x0C; // SynthVoice
constexpr uint32_t physical_voice = 0x14;
constexpr uint32_t pitch = 0x28;       // f32 from the key map
constexpr uint32_t pitch_scale = 0x2C; // f32 caller's factor
constexpr uint32_t handle = 0x30;      // u32 address of the caller's SoundHandle
constexpr uint32_t volume = 0x34;      // s16
constexpr uint32_t priority = 0x36;    // u8
constexpr uint32_t retries = 0x38;     // s32
constexpr uint32_t pan = 0x3C;         // u8
constexpr uint32_t fx_mix = 0x3D;      // u8
constexpr uint32_t flags = 0x3E;       // u8
constexpr uint32_t state = 0x3F;       // u8
constexpr uint32_t size = 64;
// flags
constexpr uint8_t main_state = 0x01; // the request's state, the one with the handle
constexpr uint8_t looped = 0x02;
constexpr uint8_t has_voice = 0x04;
constexpr uint8_t retrigger = 0x10;
constexpr uint8_t pitch_slide = 0x20;
constexpr uint8_t key_map_flags = 0xF0;
// state byte
constexpr uint8_t free = 0, playing = 1, releasing = 2, ending = 3, retrying = 4, allocated = 5;
} // namespace sound_state

// The sound player's AudioEvent form.
namespace sound_event {
constexpr uint32_t type = 0x00;  // s16 SoundEventType
constexpr uint32_t state = 0x04; // SoundState
constexpr uint32_t value = 0x08; // s32, u8 or f32 bits; a retrigger's s16 sound number
constexpr uint32_t bank = 0x0C;  // retrigger only
} // namespace sound_event

enum class SoundEventType : int16_t {
    SndEvPlay = 0x0001,
    SndEvRelease = 0x0002,
    SndEvPan = 0x0004,
    SndEvVolume = 0x0008,
    SndEvPitch = 0x0010,
    SndEvTick = 0x0020,
    SndEvDecay = 0x0040,
    SndEvEnd = 0x0080,
    SndEvFxMix = 0x0100,
    SndEvRetrigger = 0x0200,
    SndEvStop = 0x0400,
    SndEvGroupVolume = 0x0800,
    SndEvStopLooped = 0x1000,
};

// AudioManager, at game::data::audio_manager.
namespace audio_manager {
constexpr uint32_t scheduler = 0x000;
constexpr uint32_t heap = 0x004;
constexpr uint32_t command_lists = 0x008; // u32[2]
constexpr uint32_t output_info = 0x010;   // u32[3]
constexpr uint32_t thread = 0x020;        // OSThread
constexpr uint32_t frame_queue = 0x1D0;   // OSMesgQueue, 8 slots
constexpr uint32_t frame_slots = 0x1E8;
constexpr uint32_t reply_queue = 0x208; // OSMesgQueue, 8 slots
constexpr uint32_t reply_slots = 0x220;
constexpr uint32_t globals = 0x240; // AudioGlobals
constexpr uint32_t client = 0x290;  // the scheduler client
constexpr int32_t queue_slots = 8;
constexpr int32_t command_list_bytes = 0xA000; // 5,120 commands
constexpr int32_t output_buffers = 3;
constexpr int32_t thread_id = 4;
} // namespace audio_manager

// AudioOutputInfo: one output buffer and the task that renders it.
namespace audio_output_info {
constexpr uint32_t data = 0x00;
constexpr uint32_t frame_samples = 0x04; // s16
constexpr uint32_t task = 0x08;          // ScTask
constexpr uint32_t size = 0x78;
} // namespace audio_output_info

// AudioDmaBuffer: 1 KiB of cached ROM, listed through its AudioLink.
namespace audio_dma_buffer {
constexpr uint32_t next = 0x00;
constexpr uint32_t prev = 0x04;
constexpr uint32_t start_addr = 0x08; // ROM address of the first byte, even
constexpr uint32_t last_frame = 0x0C; // audio_frame_count when last used
constexpr uint32_t data = 0x10;
constexpr uint32_t size = 20;
constexpr uint32_t count = 50;
constexpr uint32_t bytes = 1024;
} // namespace audio_dma_buffer

namespace audio_dma_state {
constexpr uint32_t initialized = 0x00; // u8
constexpr uint32_t first_used = 0x04;  // ascending startAddr
constexpr uint32_t first_free = 0x08;
} // namespace audio_dma_state

constexpr uint32_t io_request_size = 24;

// Bank files. Offsets are from the start of the file until alBnkfNew makes them
// console addresses; wave-table bases become ROM addresses.
namespace bank_file {
constexpr uint32_t revision = 0x00; // s16
constexpr uint32_t bank_count = 0x02;
constexpr uint32_t banks = 0x04; // u32 per bank
constexpr uint32_t header_size = 4;
constexpr int16_t revision_b1 = 0x4231;
} // namespace bank_file

namespace bank {
constexpr uint32_t inst_count = 0x00; // s16
constexpr uint32_t patched = 0x02;
constexpr uint32_t sample_rate = 0x04;
constexpr uint32_t percussion = 0x08; // 0 = none
constexpr uint32_t instruments = 0x0C;
constexpr uint32_t header_size = 0x0C;
} // namespace bank

namespace instrument {
constexpr uint32_t volume = 0x00;
constexpr uint32_t pan = 0x01;
constexpr uint32_t priority = 0x02;
constexpr uint32_t patched = 0x03;
constexpr uint32_t tremolo_type = 0x04;
constexpr uint32_t tremolo_rate = 0x05;
constexpr uint32_t tremolo_depth = 0x06;
constexpr uint32_t tremolo_delay = 0x07;
constexpr uint32_t vibrato_type = 0x08;
constexpr uint32_t vibrato_rate = 0x09;
constexpr uint32_t vibrato_depth = 0x0A;
constexpr uint32_t vibrato_delay = 0x0B;
constexpr uint32_t bend_range = 0x0C;  // s16 cents
constexpr uint32_t sound_count = 0x0E; // s16
constexpr uint32_t sounds = 0x10;
constexpr uint32_t header_size = 0x10;
} // namespace instrument

namespace bank_sound {
constexpr uint32_t envelope = 0x00;
constexpr uint32_t key_map = 0x04;
constexpr uint32_t wave_table = 0x08;
constexpr uint32_t sample_pan = 0x0C;
constexpr uint32_t sample_volume = 0x0D;
constexpr uint32_t patched = 0x0E;
constexpr uint32_t size = 16;
} // namespace bank_sound

namespace envelope {
constexpr uint32_t attack_time = 0x00; // s32 microseconds
constexpr uint32_t decay_time = 0x04;
constexpr uint32_t release_time = 0x08;
constexpr uint32_t attack_volume = 0x0C;
constexpr uint32_t decay_volume = 0x0D;
constexpr uint32_t size = 16;
} // namespace envelope

namespace key_map {
constexpr uint32_t velocity_min = 0x00;
constexpr uint32_t velocity_max = 0x01;
constexpr uint32_t key_min = 0x02;
constexpr uint32_t key_max = 0x03;
constexpr uint32_t key_base = 0x04;
constexpr uint32_t detune = 0x05; // s8 cents
constexpr uint32_t size = 8;
} // namespace key_map

namespace wave_table {
constexpr uint32_t base = 0x00;
constexpr uint32_t len = 0x04; // s32 bytes
constexpr uint32_t type = 0x08;
constexpr uint32_t patched = 0x09;
constexpr uint32_t loop = 0x0C; // 0 = no loop
constexpr uint32_t book = 0x10; // ADPCM only
constexpr uint32_t size = 20;
constexpr uint8_t type_adpcm = 0;
constexpr uint8_t type_raw16 = 1;
} // namespace wave_table

namespace adpcm_loop {
constexpr uint32_t start = 0x00;
constexpr uint32_t end = 0x04;
constexpr uint32_t count = 0x08;
constexpr uint32_t state = 0x0C; // sixteen s16
constexpr uint32_t state_values = 16;
constexpr uint32_t size = 44;
} // namespace adpcm_loop

namespace raw_loop {
constexpr uint32_t start = 0x00;
constexpr uint32_t end = 0x04;
constexpr uint32_t count = 0x08;
constexpr uint32_t size = 12;
} // namespace raw_loop

namespace adpcm_book {
constexpr uint32_t order = 0x00;        // s32
constexpr uint32_t predictors = 0x04;   // s32
constexpr uint32_t coefficients = 0x08; // s16, order * predictors * 8
constexpr uint32_t values_per_entry = 8;
} // namespace adpcm_book

namespace sequence_file {
constexpr uint32_t revision = 0x00;  // s16
constexpr uint32_t seq_count = 0x02; // s16
constexpr uint32_t entries = 0x04;
constexpr uint32_t header_size = 4;
constexpr uint32_t entry_offset = 0x00;
constexpr uint32_t entry_len = 0x04;
constexpr uint32_t entry_size = 8;
} // namespace sequence_file

// A compressed sequence's header.
namespace compressed_sequence {
constexpr uint32_t track_offsets = 0x00; // u32 per track, 0 = none
constexpr uint32_t division = 0x40;      // ticks per quarter note
constexpr uint32_t header_size = 0x44;
constexpr uint32_t tracks = 16;
} // namespace compressed_sequence

namespace compact_sequence {
constexpr uint32_t base = 0x00;
constexpr uint32_t active_tracks = 0x04;
constexpr uint32_t quarter_notes_per_tick = 0x08; // f32
constexpr uint32_t elapsed_ticks = 0x0C;
constexpr uint32_t last_delta = 0x10;
constexpr uint32_t delta_pending = 0x14;
constexpr uint32_t track_position = 0x18; // u32 x 16
constexpr uint32_t copy_pos = 0x58;       // u32 x 16
constexpr uint32_t copy_len = 0x98;       // u8 x 16
constexpr uint32_t running_status = 0xA8; // u8 x 16
constexpr uint32_t track_wait = 0xB8;     // u32 x 16
constexpr uint32_t size = 248;
} // namespace compact_sequence

// CompactSequencePlayer: a SynthPlayer head, the player's own event queue, its
// channel states and its pool of voice states.
namespace cseq_player {
constexpr uint32_t node = 0x00; // SynthPlayer
constexpr uint32_t synth = 0x14;
constexpr uint32_t sequence = 0x18; // CompactSequence, 0 = none
constexpr uint32_t cur_time = 0x1C; // s32 microseconds: the sum of the handler's delays
constexpr uint32_t bank = 0x20;     // 0 = none
constexpr uint32_t us_per_tick = 0x24;
constexpr uint32_t next_delta = 0x28;
constexpr uint32_t state = 0x2C;        // s32: stopped, playing, stopping
constexpr uint32_t channel_mask = 0x30; // u16, bit c set: MIDI channel c on
constexpr uint32_t volume = 0x32;       // s16
constexpr uint32_t max_channels = 0x34; // u8
constexpr uint32_t fx_level = 0x36;     // u8, the last controller 95 value
constexpr uint32_t next_event = 0x38;   // AudioEvent
constexpr uint32_t event_queue = 0x48;  // EventQueue
constexpr uint32_t frame_time = 0x5C;   // s32 microseconds between frame ticks
constexpr uint32_t channels = 0x60;     // SequenceChannelState[max_channels]
constexpr uint32_t voice_head = 0x64;   // in use, oldest first
constexpr uint32_t voice_tail = 0x68;   // read only while voice_head is not 0
constexpr uint32_t voice_free = 0x6C;
constexpr uint32_t voice_limit = 0x70; // u8
constexpr uint32_t voice_count = 0x71; // u8
constexpr uint32_t start_oscillator = 0x74;
constexpr uint32_t update_oscillator = 0x78;
constexpr uint32_t stop_oscillator = 0x7C;
constexpr uint32_t size = 0x80;
constexpr int32_t stopped = 0, playing = 1, stopping = 2;
constexpr int32_t default_us_per_tick = 488;
constexpr int32_t tick_period = 16000;
constexpr int32_t stop_fade = 50000; // microseconds a stop gives sounding notes
} // namespace cseq_player

namespace seq_player_config {
constexpr uint32_t max_voices = 0x00;   // s32
constexpr uint32_t max_events = 0x04;   // s32
constexpr uint32_t max_channels = 0x08; // u8
constexpr uint32_t heap = 0x0C;
constexpr uint32_t voice_limit = 0x10; // u8
constexpr uint32_t start_oscillator = 0x14;
constexpr uint32_t update_oscillator = 0x18;
constexpr uint32_t stop_oscillator = 0x1C;
constexpr uint32_t size = 0x20;
} // namespace seq_player_config

// SequenceChannelState: one MIDI channel.
namespace seq_channel {
constexpr uint32_t instrument = 0x00;
constexpr uint32_t bend_range = 0x04; // s16 cents
constexpr uint32_t cleared = 0x06;    // u8 set to 0 by a reset, never read
constexpr uint32_t pan = 0x07;
constexpr uint32_t priority = 0x08;
constexpr uint32_t volume = 0x09;
constexpr uint32_t fx_mix = 0x0A;
constexpr uint32_t sustain = 0x0B;
constexpr uint32_t pitch_bend = 0x0C; // f32 ratio
constexpr uint32_t fade = 0x10;
constexpr uint32_t base_volume = 0x11; // the last volume controller value, before the fade
constexpr uint32_t size = 20;
} // namespace seq_channel

// SequenceVoiceState: one sounding note; its SynthVoice's ownerData points back here.
namespace seq_voice {
constexpr uint32_t next = 0x00;
constexpr uint32_t voice = 0x04; // SynthVoice
constexpr uint32_t sound = 0x20; // BankSound
constexpr uint32_t envelope_end_time = 0x24;
constexpr uint32_t pitch = 0x28;   // f32
constexpr uint32_t vibrato = 0x2C; // f32
constexpr uint32_t envelope_gain = 0x30;
constexpr uint32_t channel = 0x31;
constexpr uint32_t key = 0x32;
constexpr uint32_t velocity = 0x33;
constexpr uint32_t envelope_phase = 0x34;
constexpr uint32_t note_phase = 0x35;
constexpr uint32_t tremolo = 0x36;
constexpr uint32_t osc_flags = 0x37;
constexpr uint32_t size = 56;
// envelope_phase
constexpr uint8_t attack = 0, decay = 1, release = 3;
// note_phase
constexpr uint8_t key_down = 0, held = 2, released = 3, key_up_held = 4;
// osc_flags
constexpr uint8_t tremolo_running = 0x01, vibrato_running = 0x02;
} // namespace seq_voice

// A saved reading position of a CompactSequence.
namespace compact_sequence_marker {
constexpr uint32_t active_tracks = 0x00;
constexpr uint32_t elapsed_ticks = 0x04;
constexpr uint32_t last_delta = 0x08;
constexpr uint32_t track_position = 0x0C;
constexpr uint32_t copy_pos = 0x4C;
constexpr uint32_t copy_len = 0x8C;
constexpr uint32_t running_status = 0x9C;
constexpr uint32_t track_wait = 0xAC;
constexpr uint32_t size = 236;
} // namespace compact_sequence_marker

// Bytes of the compressed MIDI stream.
namespace cseq_code {
constexpr uint8_t escape = 0xFE; // FE FE: one FE byte; FE h l n: copy n bytes from h*256+l back
constexpr uint8_t meta = 0xFF;
constexpr uint8_t meta_tempo = 0x51;
constexpr uint8_t meta_track_end = 0x2F;
constexpr uint8_t meta_loop_start = 0x2E;
constexpr uint8_t meta_loop_end = 0x2D;
constexpr uint8_t loop_forever = 0xFF;
constexpr uint32_t loop_end_bytes = 6; // loop count, current count, u32 back distance
} // namespace cseq_code

// SoundTableEntry: a sound id's bank sound and settings.
namespace sound_table_entry {
constexpr uint32_t bank_sound = 0x00; // u16, 1-based; 0 = no sound
constexpr uint32_t volume = 0x02;     // u8 0 .. 127
constexpr uint32_t min_volume = 0x03; // u8, as a positioned sound
constexpr uint32_t pitch = 0x04;      // u8 percent
constexpr uint32_t range = 0x06;      // u16 audible distance
constexpr uint32_t priority = 0x08;   // u8
constexpr uint32_t size = 10;
} // namespace sound_table_entry

// MusicTableEntry: a sequence id's start settings.
namespace music_table_entry {
constexpr uint32_t volume = 0x00;
constexpr uint32_t tempo = 0x01; // beats per minute, 0 = the sequence's own
constexpr uint32_t reverb = 0x02;
constexpr uint32_t size = 3;
} // namespace music_table_entry

// DelayedSound: one entry of the delayed-sound queue.
namespace delayed_sound {
constexpr uint32_t sound_id = 0x00;    // u16
constexpr uint32_t frames_left = 0x02; // s16
constexpr uint32_t handle = 0x04;      // u32 SoundHandle address or 0
constexpr uint32_t size = 8;
constexpr int32_t capacity = 8;
} // namespace delayed_sound

// Asset table 38: u32 offsets into section 39, the audio data.
namespace audio_table {
constexpr int32_t table_section = 38, data_section = 39;
constexpr uint32_t music_bank_end = 0;   // the music bank runs from 0; its samples start here
constexpr uint32_t sound_bank_start = 1; // the sound-effect bank
constexpr uint32_t sound_bank_end = 2;   // also where its samples start
constexpr uint32_t sequence_file = 4;
constexpr uint32_t music_table = 5;   // to word 6
constexpr uint32_t sound_table = 6;   // to word 7
constexpr uint32_t engine_sounds = 7; // 76-byte entries
constexpr uint32_t reverb_start = 8;  // the custom reverb's parameters, to word 9
constexpr uint32_t reverb_end = 9;
constexpr uint32_t words = 10;
} // namespace audio_table

} // namespace game::records

namespace game::audio {

// The end of the command-list buffer that the frame being built writes into, 0 for
// none. The audio manager sets it before each frame. The filter chain's command writer
// drops a command that would pass it, and with it the rest of the frame, and reports
// the first one dropped on standard error. Audio thread only.
void set_command_list_end(uint32_t end);
uint32_t command_list_end();

} // namespace game::audio
