// Loading and freeing the current level: its header, the redirection to cut-scene and
// event levels (remembered on the level-return stack), the racers' AI table, and the
// hand-over of the header's values to the track, fog, weather, light, camera and
// background set-up. Also the level-return stack and the current level's accessors.
// Main game thread, and the background-loading thread while the main thread runs the
// menus (the console OS runs one console thread at a time).
//
// The header and AI offset tables are ROM data that mods patch: a range that does not
// ascend inside its section, or a header shorter than a LevelHeader, loads level 0 (or
// table 0) instead; a refused level 0 ends with a fatal report. A level number outside
// the table, also one taken from the misc assets, loads level 0.
#include <cstdint>
#include <string>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;

namespace {

namespace lh = game::records::level_header;
namespace st = game::records::settings;

// A caller with no cut-scene passes -1; level_load turns it into 0 before the value reaches a
// Request.
constexpr int32_t cutscene_none = -1;
// Marks a load made for a menu. level_load notes it in menu_level and then goes on with 0, so the
// value is not used as an index.
constexpr int32_t menu_players = -1;
constexpr int32_t race_type = 0;
constexpr int32_t boss_type = 8;
constexpr int32_t menu_type = 6;
constexpr int32_t menu_keeps_type = 7;
constexpr int32_t hub_world = 0;
constexpr int32_t final_world = 5;
// Cut-scene number that level_load gives to races with two or more players, to two-player
// adventure races and challenges, and to time trials. A request that arrives with it can first be
// lowered to 0.
constexpr int32_t race_cutscene = 100;
constexpr int32_t colour_cycle_count = 7;
constexpr int32_t level_light_capacity = 32;
// Marks an unused slot in the header's id fields and ends the AI offset table. Id 0 is therefore
// an ordinary id, and tests must compare with this value instead of zero.
constexpr uint32_t none = 0xFFFFFFFF;
// Five choices for the first adventure and five for the second: 0 to 2 by progress, 3 for tracks
// mode, 4 for a trophy race, then the same again from adventure_two_choices on.
constexpr int32_t ai_choices = 10;
constexpr uint32_t cheat_ai_table = 0x02000000;
constexpr int32_t cheat_table = 9;
constexpr int32_t menu_table = 5;
constexpr int32_t tracks_choice = 3;
constexpr int32_t trophy_choice = 4;
constexpr int32_t adventure_two_choices = 5;
constexpr int32_t viewports = 4;

uint32_t settings_of(uint8_t* rdram, recomp_context* ctx) { return recomp::call<uint32_t>(get_settings, rdram, ctx); }

// The progress field holds the address of an array with one 32-bit word per level, hence the two
// reads. The level is not checked here. Bit 0 is read by redirect; bits 1 and 2 choose the AI
// table in aitable_init.
uint32_t progress_of(uint8_t* rdram, uint32_t settings, int32_t level) {
    return recomp::read_u32(rdram, recomp::read_u32(rdram, settings + st::progress) + 4 * static_cast<uint32_t>(level));
}

// The block of entry `index` of an offset table loaded at `offsets`, when its range
// ascends inside the data section and holds at least `least` bytes.
struct Range {
    // A default Range is invalid, which aitable_init relies on when its offset table has no usable
    // entry.
    uint32_t offset = 0, size = 0;
    bool valid = false;
};
Range range_of(uint8_t* rdram, recomp_context* ctx, uint32_t offsets, int32_t index, int32_t section, uint32_t least) {
    // An entry ends where the next one starts, so index + 1 must also lie inside the loaded table.
    // With offsets 0x40 and 0x90 the block starts at 0x40 and is 0x50 bytes long.
    const uint32_t first = recomp::read_u32(rdram, offsets + 4 * static_cast<uint32_t>(index));
    const uint32_t next = recomp::read_u32(rdram, offsets + 4 * static_cast<uint32_t>(index) + 4);
    const uint32_t section_size = recomp::call<uint32_t>(asset_table_size, rdram, ctx, section);
    // The subtraction is unsigned: offsets 0x90 and 0x40 would give a size of 0xFFFFFFB0. The test
    // next > first refuses that case, so the size must not be used unless valid is set.
    return {first, next - first, next > first && next - first >= least && next <= section_size};
}

// Loads the header of `level` (0 for a level outside the table or a damaged range) into
// a new block at current_level_header; returns the level loaded.
int32_t load_header(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    // Needs the offset table that level_load has just loaded, and the level count that
    // level_global_init stored at start-up.
    const uint32_t offsets = recomp::read_u32(rdram, level_asset_table);
    if (level < 0 || level >= recomp::read_s32(rdram, level_table_count)) {
        level = 0;
    }
    Range r = range_of(rdram, ctx, offsets, level, level_headers_section, lh::size);
    // Level 0 is tried once as a substitute. When level 0 itself was refused there is nothing left
    // to try, and the fatal report below follows.
    if (!r.valid && level != 0) {
        level = 0;
        r = range_of(rdram, ctx, offsets, 0, level_headers_section, lh::size);
    }
    if (!r.valid) {
        game::damaged_game_data("The header of level 0 could not be read");
    }
    // The block has the entry's full size, which may exceed lh::size, because the header is
    // followed by whatever else the entry holds.
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, r.size, level_table_colour);
    // The old address is overwritten without being freed, so the previous header must already have
    // been released, by level_free or by level_load when it redirects.
    recomp::write_u32(rdram, current_level_header, block);
    recomp::call(asset_load, rdram, ctx, level_headers_section, block, r.offset, r.size);
    // The caller must go on with this number and not the one it asked for, since the level id, the
    // progress lookup and the settings have to agree with the header in memory.
    return level;
}

// The asset holds one level number per byte: 0 to 3 for worlds 1 to 4, and 4 for the hub world.
// The number is not checked here; load_header does that when the redirected level is loaded.
int32_t event_level(uint8_t* rdram, recomp_context* ctx, uint32_t index) {
    return recomp::read_u8(rdram, recomp::call<uint32_t>(get_misc_asset, rdram, ctx, event_level_asset) + index);
}

void push(uint8_t* rdram, recomp_context* ctx, int32_t level, int32_t entrance, int32_t vehicle, int32_t cutscene) {
    recomp::call(level_properties_push, rdram, ctx, level, entrance, vehicle, cutscene);
}

// Event flags are set and not cleared in this code, so an event whose flag is saved here does not
// start again on the next visit.
void set_event(uint8_t* rdram, uint32_t settings, uint32_t flag) {
    recomp::write_u32(rdram, settings + st::events, recomp::read_u32(rdram, settings + st::events) | flag);
}
bool event_clear(const uint8_t* rdram, uint32_t settings, uint32_t flag) {
    return (recomp::read_u32(rdram, settings + st::events) & flag) == 0;
}

// What level_load is about to load. redirect replaces its values, and later steps adjust the
// vehicle and the cut-scene, so after the header is loaded it describes the actual level and not
// the caller's arguments.
struct Request {
    int32_t level, entrance, vehicle, cutscene;
};

// The redirection rules, on the requested level's header; at most one applies. True
// when the request changed.
bool redirect(uint8_t* rdram, recomp_context* ctx, uint32_t header, Request& r) {
    const uint32_t settings = settings_of(rdram, ctx);
    const int32_t type = recomp::read_s8(rdram, header + lh::race_type);
    const int32_t world = recomp::read_s8(rdram, header + lh::world);
    // r.level has already been through load_header, so it is inside the level table when it
    // indexes the progress words.
    const bool completed = (progress_of(rdram, settings, r.level) & 1) != 0;
    // A boss level in worlds 1 to 4 is redirected until it is completed; one in the hub world or
    // the final world is redirected even afterwards.
    if (type == boss_type && (!completed || world == hub_world || world == final_world)) {
        // A level that misc asset 67 does not pair stays as asked.
        const int32_t partner = game::flow::level_partner(rdram, ctx, r.level);
        if (partner < 0) {
            return false;
        }
        // The original request is saved before r is changed, so that a later level_properties_pop
        // can bring the player to the level first asked for.
        push(rdram, ctx, r.level, r.entrance, r.vehicle, r.cutscene);
        // The settings still name the world being left, because record_world runs later in
        // level_load. Its bit in boss_results picks the cut-scene: leaving world 2 with bosses =
        // 0x0004 gives 7, with bit 2 clear it gives 3.
        const int32_t left = recomp::read_s8(rdram, settings + st::world);
        const uint32_t bosses = recomp::read_u16(rdram, settings + st::boss_results);
        r.cutscene = ((bosses >> (static_cast<uint32_t>(left) & 31)) & 1) != 0 ? 7 : 3;
        // The hub and final worlds replace that choice with cut-scene 0. If the level was
        // completed before, state 2 is stored for func_8006C300; level_load has reset the state to
        // 0 just before, so the order of the two writes matters.
        if (world == hub_world || world == final_world) {
            r.cutscene = 0;
            if (completed) {
                recomp::write_u8(rdram, cutscene_skip_state, 2);
            }
        }
        r.level = partner;
        // The partner level is entered at the entrance with the same number as its cut-scene, for
        // example entrance 7 for cut-scene 7.
        r.entrance = r.cutscene;
        return true;
    }
    if (type != hub_level_type) {
        return false;
    }
    if (world >= 1 && world <= 4) {
        // One flag per world: world 1 uses 0x4000, world 2 0x8000, world 3 0x10000 and world 4
        // 0x20000. The matching key is the bit numbered by the world itself, so world 3 tests bit
        // 3 of keys.
        const uint32_t flag = 0x4000u << (world - 1);
        if ((recomp::read_u16(rdram, settings + st::keys) >> world & 1) != 0 && event_clear(rdram, settings, flag)) {
            // Push first, then mark the event, then replace the request: the push needs the old
            // values of r, and the flag keeps the hub from being redirected again on the return.
            // The event level keeps the vehicle and starts at entrance 0 with cut-scene 5.
            push(rdram, ctx, r.level, r.entrance, r.vehicle, r.cutscene);
            set_event(rdram, settings, flag);
            r = {event_level(rdram, ctx, static_cast<uint32_t>(world - 1)), 0, r.vehicle, 5};
            return true;
        }
        return false;
    }
    // The hub world's own event needs counter_b at 4 or more and uses flag 0x2000, just below the
    // four world flags, and the fifth byte of the event level asset.
    if (world == hub_world && event_clear(rdram, settings, 0x2000) &&
        recomp::read_u8(rdram, settings + st::counter_b) >= 4) {
        push(rdram, ctx, r.level, r.entrance, r.vehicle, r.cutscene);
        set_event(rdram, settings, 0x2000);
        r = {event_level(rdram, ctx, 4), 0, r.vehicle, 0};
        return true;
    }
    return false;
}

// The balloon-count events of a hub; returns the cut-scene.
int32_t hub_events(uint8_t* rdram, recomp_context* ctx, int32_t cutscene) {
    const uint32_t settings = settings_of(rdram, ctx);
    // level_load calls record_world before this, so the settings already name the hub being
    // entered, unless its header gives world -1 and leaves the older value in place.
    const int32_t world = recomp::read_s8(rdram, settings + st::world);
    const uint32_t balloons = recomp::read_u32(rdram, settings + st::balloons);
    if (world == final_world) {
        // The final world looks at the first balloon count, not at its own, and wants 47 there
        // together with counter_a at 4 or more.
        if (recomp::read_u16(rdram, balloons) >= 47 && recomp::read_u8(rdram, settings + st::counter_a) >= 4 &&
            event_clear(rdram, settings, 0x80)) {
            set_event(rdram, settings, 0x80);
            cutscene = 5;
        }
        return cutscene;
    }
    if (world < 1) {
        return cutscene;
    }
    // Counts are 16-bit and indexed by world. The flags for worlds 1 to 4 are 0x8 to 0x40 for four
    // balloons and 0x100 to 0x800 for eight; world 3 has shift 2 and so uses 0x20 and 0x400.
    const uint32_t count = recomp::read_u16(rdram, balloons + 2 * static_cast<uint32_t>(world));
    const uint32_t shift = static_cast<uint32_t>(world - 1) & 31;
    if (count >= 4 && event_clear(rdram, settings, 8u << shift)) {
        set_event(rdram, settings, 8u << shift);
        cutscene = 5;
    }
    // Not an else branch: arriving with eight balloons and both flags clear marks both events at
    // once, and cut-scene 5 plays for the two together.
    if (count >= 8 && event_clear(rdram, settings, 0x100u << shift)) {
        set_event(rdram, settings, 0x100u << shift);
        cutscene = 5;
    }
    return cutscene;
}

void record_world(uint8_t* rdram, uint32_t settings, uint32_t header, int32_t level) {
    const int8_t world = recomp::read_s8(rdram, header + lh::world);
    // A header with world -1 belongs to no world, so the settings keep the world the player came
    // from while the level number still changes.
    if (world != -1) {
        recomp::write_s8(rdram, settings + st::world, world);
    }
    recomp::write_u8(rdram, settings + st::level, static_cast<uint8_t>(level));
}

int32_t header_s16(const uint8_t* rdram, uint32_t header, uint32_t field) {
    return recomp::read_s16(rdram, header + field);
}

// The header's values handed to the neighbouring set-up (steps after the redirection).
void set_up_scene(uint8_t* rdram, recomp_context* ctx, uint32_t header, const Request& r, int32_t players) {
    // Uses the vehicle after level_load has settled it, so a vehicle restored for the hub reaches
    // the track set-up too.
    recomp::call(init_track, rdram, ctx, header_s16(rdram, header, lh::level_model),
                 header_s16(rdram, header, lh::sky_dome), players, r.vehicle, r.entrance,
                 header_s16(rdram, header, lh::object_map), header_s16(rdram, header, lh::object_map_2));
    const int32_t near = header_s16(rdram, header, lh::fog_near), far = header_s16(rdram, header, lh::fog_far);
    const int32_t red = header_s16(rdram, header, lh::fog_red), green = header_s16(rdram, header, lh::fog_red + 2),
                  blue = header_s16(rdram, header, lh::fog_red + 4);
    // All four viewports are set whatever the number of players. Five zero values mean the level
    // has no fog; one non-zero value among them is enough for set_fog.
    for (int32_t i = 0; i < viewports; ++i) {
        if (near != 0 || far != 0 || red != 0 || green != 0 || blue != 0) {
            recomp::call(set_fog, rdram, ctx, i, near, far, red & 0xFF, green, blue);
        } else {
            recomp::call(reset_fog, rdram, ctx, i);
        }
    }
}

void set_up_weather_and_looks(uint8_t* rdram, recomp_context* ctx, uint32_t header, int32_t players) {
    // level_free repeats this same test to decide on weather_free, so the two conditions must be
    // changed together.
    if (header_s16(rdram, header, lh::weather) > 0) {
        // The 16-bit values are scaled by 256, so 3 becomes 768. The two bytes are scaled by 257,
        // which spreads 0 to 255 over the full 16-bit range: 255 becomes 65535 and 128 becomes
        // 32896.
        recomp::call(weather_reset, rdram, ctx, header_s16(rdram, header, lh::weather + 2),
                     header_s16(rdram, header, lh::weather), header_s16(rdram, header, lh::weather + 6) * 256,
                     header_s16(rdram, header, lh::weather + 8) * 256,
                     header_s16(rdram, header, lh::weather + 10) * 256,
                     int32_t{recomp::read_u8(rdram, header + lh::weather + 4)} * 257,
                     int32_t{recomp::read_u8(rdram, header + lh::weather + 5)} * 257);
        recomp::call(weather_clip_planes, rdram, ctx, -1, -512);
    }
    // For this kind the header field holds a texture id, which is replaced in place by what
    // load_texture returns. It works once per loaded header, as a second run would treat that
    // result as an id.
    if (recomp::read_u8(rdram, header + lh::background_kind) == 0xFF) {
        recomp::write_u32(
            rdram, header + lh::background_texture,
            recomp::call<uint32_t>(load_texture, rdram, ctx, recomp::read_u32(rdram, header + lh::background_texture)));
        recomp::write_s16(rdram, header + lh::background_texture + 4, 0);
        recomp::write_s16(rdram, header + lh::background_texture + 6, 0);
    }
    // The same in-place exchange as for the colour cycles: the misc asset id becomes the address
    // of its record, and an unused field keeps its marker.
    if (const uint32_t light = recomp::read_u32(rdram, header + lh::pulsating_light); light != none) {
        const uint32_t record = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, light);
        recomp::write_u32(rdram, header + lh::pulsating_light, record);
        recomp::call(init_pulsating_light_data, rdram, ctx, record);
    }
    recomp::call(cam_set_fov, rdram, ctx, static_cast<float>(recomp::read_s8(rdram, header + lh::field_of_view)));
    recomp::call(bgdraw_primcolour, rdram, ctx, recomp::read_u8(rdram, header + lh::background_colour),
                 recomp::read_u8(rdram, header + lh::background_colour + 1),
                 recomp::read_u8(rdram, header + lh::background_colour + 2));
    recomp::call(video_delta_reset, rdram, ctx);
    // One byte for each number of players: players is the count minus one here, so a single player
    // reads the first byte and four players the fourth. The mask keeps the index within those
    // four.
    recomp::call(func_8007AB24, rdram, ctx,
                 recomp::read_u8(rdram, header + lh::frame_ceilings + static_cast<uint32_t>(players & 3)));
}

} // namespace

// (level, players - 1 or -1 for a menu level, entrance, vehicle, cut-scene on the stack)
RECOMP_FUNC void level_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_load", game::vram::level_load);
    auto [level, players, entrance, vehicle, cutscene] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    recomp::call(rumble_kill, rdram, ctx);
    if (cutscene == cutscene_none) {
        cutscene = 0;
    }
    const bool menu_level = players == menu_players;
    // From here on a menu level is handled as a one-player level; menu_level keeps the difference
    // for the type and time-trial decisions below.
    if (menu_level) {
        players = 0;
    }
    // players is the count minus one: one player or a menu gets 8 sounds, two players 12, and
    // three or four players 16.
    recomp::call(sndp_set_active_sound_limit, rdram, ctx, players == 0 ? 8 : players == 1 ? 12 : 16);

    recomp::write_u32(rdram, level_asset_table,
                      recomp::call<uint32_t>(asset_table_load, rdram, ctx, level_offsets_section));
    Request r{load_header(rdram, ctx, level), entrance, vehicle, cutscene};
    uint32_t header = recomp::read_u32(rdram, current_level_header);
    recomp::write_u8(rdram, cutscene_skip_state, 0);
    // A race starts with an empty return stack, so entries left by earlier redirections are
    // dropped. This precedes the depth test below, though a race type is not redirected anyway.
    if (recomp::read_s8(rdram, header + lh::race_type) == race_type) {
        recomp::call(level_properties_reset, rdram, ctx);
    }
    // Redirection is allowed just when nothing waits on the stack and this load does not follow a
    // pop. Without the second test, returning to a boss level that is not yet completed would lead
    // straight back to its partner level.
    const bool may_redirect =
        recomp::read_s16(rdram, level_return_depth) == 0 && recomp::read_s16(rdram, level_return_popped) == 0;
    const bool changed = may_redirect && redirect(rdram, ctx, header, r);
    // Cleared on every load, redirected or not, so a pop suppresses redirection for one load.
    recomp::write_s16(rdram, level_return_popped, 0);
    if (changed) {
        // redirect has finished with the old header, so it can go before load_header stores the
        // new address. The new level is not tested for a redirection of its own; this keeps two
        // levels that pair with each other from looping.
        recomp::call(mempool_free, rdram, ctx, header);
        r.level = load_header(rdram, ctx, r.level);
        header = recomp::read_u32(rdram, current_level_header);
    }
    // Freed after the possible second load_header, which reads the same offset table.
    recomp::call(mempool_free, rdram, ctx, recomp::read_u32(rdram, level_asset_table));
    recomp::call(aitable_init, rdram, ctx, header + lh::ai_tables);
    recomp::call(func_8000CBC0, rdram, ctx);
    recomp::write_s32(rdram, current_level_id, r.level);

    for (int32_t k = 0; k < colour_cycle_count; ++k) {
        const uint32_t field = header + lh::colour_cycles + 4 * static_cast<uint32_t>(k);
        // The header holds misc asset ids in ROM and record addresses once loaded. Replacing them
        // in memory is repeatable because each level load brings a fresh header.
        if (const uint32_t id = recomp::read_u32(rdram, field); id != none) {
            const uint32_t record = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, id);
            recomp::write_u32(rdram, field, record);
            recomp::call(func_8007F1E8, rdram, ctx, record);
        }
    }
    int32_t type = recomp::read_s8(rdram, header + lh::race_type);
    // A race asked for with cut-scene 100 drops it in a trophy race or in tracks mode. The player,
    // two-player adventure and time-trial rules further down can still put it back.
    if (r.cutscene == race_cutscene && type == race_type &&
        (recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) != 0 ||
         recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 1)) {
        r.cutscene = 0;
    }
    // Decided before the type is changed for menus, so a menu level whose header says race or boss
    // still counts as a race here.
    recomp::write_s32(rdram, level_is_race_flag, type == race_type || type == boss_type ? 1 : 0);
    // The new type is written into the loaded header as well, so level_type reports 6 for the
    // level from now on. Type 7 is left as it is.
    if (menu_level && type != menu_keeps_type) {
        recomp::write_s8(rdram, header + lh::race_type, menu_type);
        type = menu_type;
    }
    recomp::call(music_voicelimit_set, rdram, ctx, recomp::read_u8(rdram, header + lh::music_voice_limit));
    recomp::call(music_volume_reset, rdram, ctx);
    recomp::call(lights_init, rdram, ctx, level_light_capacity);
    // The header has one challenge byte for each of the vehicles 0 to 2. The range test stops
    // another vehicle number, such as -1, from reading outside them, and passes 0 instead.
    recomp::call(set_dav_challenge_type, rdram, ctx,
                 r.vehicle >= 0 && r.vehicle <= 2
                     ? recomp::read_u8(rdram, header + lh::challenge_types + static_cast<uint32_t>(r.vehicle))
                     : 0u);

    const uint32_t settings = settings_of(rdram, ctx);
    // Must be read before record_world overwrites it; the hub vehicle rules below compare the
    // world being left with the one being entered.
    const int32_t world_left = recomp::read_s8(rdram, settings + st::world);
    record_world(rdram, settings, header, r.level);
    const int32_t world = recomp::read_s8(rdram, settings + st::world);
    // On leaving the hub world the default vehicle is remembered, and on coming back from world 1
    // or higher it replaces the requested one. Going from the hub to world 3 stores it, and going
    // from world 3 to the hub restores it. A stored -1 means nothing was remembered.
    if (world_left == hub_world && world != hub_world) {
        recomp::write_s8(rdram, hub_vehicle,
                         static_cast<int8_t>(recomp::call<int32_t>(get_level_default_vehicle, rdram, ctx)));
    }
    if (world == hub_world && world_left >= 1 && recomp::read_s8(rdram, hub_vehicle) != -1) {
        r.vehicle = recomp::read_s8(rdram, hub_vehicle);
    }
    recomp::call(set_vehicle_id_for_menu, rdram, ctx, r.vehicle);
    if (type == hub_level_type) {
        r.cutscene = hub_events(rdram, ctx, r.cutscene);
    }

    // players is the count minus one, so this holds from two players upwards.
    if (players >= 1 && type == race_type) {
        r.cutscene = race_cutscene;
    }
    int32_t two_player_race = 0;
    // Covers challenge levels as well as races, and overrides an earlier cut-scene choice. The
    // flag is written below in both cases, so a value from the previous level does not survive.
    if ((type == race_type || (type & challenge_type_bit) != 0) &&
        recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
        two_player_race = 1;
        r.cutscene = race_cutscene;
    }
    recomp::write_u8(rdram, adventure_2p_race, static_cast<uint8_t>(two_player_race));
    if (type == race_type && !menu_level && recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0) {
        r.cutscene = race_cutscene;
    }
    recomp::call(cutscene_id_set, rdram, ctx, r.cutscene);

    set_up_scene(rdram, ctx, header, r, players);
    // Repeats the write made above, so the settings name this level again even if the set-up calls
    // in between changed them.
    record_world(rdram, settings, header, r.level);
    set_up_weather_and_looks(rdram, ctx, header, players);
}

// Releases what level_load set up. The AI table goes first and the weather last, and the next
// level_load must come after this, since it overwrites the header and AI table addresses.
RECOMP_FUNC void level_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_free", game::vram::level_free);
    recomp::call(aitable_free, rdram, ctx);
    recomp::call(bgdraw_primcolour, rdram, ctx, 0, 0, 0);
    const uint32_t header = recomp::read_u32(rdram, current_level_header);
    // Taken before the header is freed, because the answer is stored in the header and is needed
    // at the end.
    const bool weather = header_s16(rdram, header, lh::weather) > 0;
    recomp::call(mempool_free, rdram, ctx, header);
    recomp::call(sndp_stop_all_looped, rdram, ctx);
    recomp::call(music_stop, rdram, ctx);
    recomp::call(music_jingle_stop, rdram, ctx);
    recomp::call(music_channel_reset_all, rdram, ctx);
    recomp::call(lights_free, rdram, ctx);
    recomp::call(free_track, rdram, ctx);
    recomp::call(audspat_reset, rdram, ctx);
    recomp::call(sound_volume_change, rdram, ctx, 0);
    if (weather) {
        recomp::call(weather_free, rdram, ctx);
    }
}

// (the header's ten AI table numbers)
RECOMP_FUNC void aitable_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("aitable_init", game::vram::aitable_init);
    const uint32_t numbers = arg<uint32_t>(ctx, 0);
    int32_t k = 0;
    if (recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) != 0) {
        k = tracks_choice;
    } else {
        const uint32_t settings = settings_of(rdram, ctx);
        const uint32_t progress = progress_of(rdram, settings, recomp::read_u8(rdram, settings + st::level));
        // The higher bit wins: progress 0x7 gives choice 2, 0x3 gives choice 1, and 0x1 gives
        // choice 0.
        k = (progress & 0x4) != 0 ? 2 : (progress & 0x2) != 0 ? 1 : 0;
    }
    // A trophy race overrides both tracks mode and progress. The second adventure then shifts the
    // result, so a trophy race there uses choice 4 + 5 = 9, the last of the ten.
    if (recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) != 0) {
        k = trophy_choice;
    }
    if (recomp::call<int32_t>(is_in_adventure_two, rdram, ctx) != 0) {
        k += adventure_two_choices;
    }
    int32_t t = k < ai_choices ? recomp::read_s8(rdram, numbers + static_cast<uint32_t>(k)) : 0;
    // Later tests win: the cheat replaces the header's number, and the menu mode replaces both.
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_ai_table) != 0) {
        t = cheat_table;
    }
    if (recomp::read_s32(rdram, game_mode) == mode_menu_id) {
        t = menu_table;
    }
    const uint32_t offsets = recomp::call<uint32_t>(asset_table_load, rdram, ctx, ai_offsets_section);
    const uint32_t words = recomp::call<uint32_t>(asset_table_size, rdram, ctx, ai_offsets_section) / 4;
    int32_t tables = 0;
    // Bounded by the section size as well as by the marker, so a table without a marker ends the
    // loop at its last word.
    while (static_cast<uint32_t>(tables) < words && recomp::read_u32(rdram, offsets + 4 * tables) != none) {
        ++tables;
    }
    // The last offset is the end of the last table and starts none. Offsets 0, 0x40, 0x90 and the
    // marker are three offsets but two tables, numbered 0 and 1.
    tables -= 1;
    if (t < 0 || t >= tables) {
        t = 0;
    }
    // The least size is 1 byte, since the tables have no fixed length here. With no table at all
    // the offsets are not read, and the invalid Range leads to the fatal report.
    Range r = tables > 0 ? range_of(rdram, ctx, offsets, t, ai_tables_section, 1) : Range{};
    if (!r.valid && t != 0 && tables > 0) {
        r = range_of(rdram, ctx, offsets, 0, ai_tables_section, 1);
    }
    if (!r.valid) {
        game::damaged_game_data("The racers' AI table 0 could not be read");
    }
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, r.size, level_table_colour);
    recomp::write_u32(rdram, ai_table, block);
    recomp::call(asset_load, rdram, ctx, ai_tables_section, block, r.offset, r.size);
    // Only the offset table is temporary; the AI table itself stays until aitable_free.
    recomp::call(mempool_free, rdram, ctx, offsets);
}

RECOMP_FUNC void aitable_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("aitable_free", game::vram::aitable_free);
    recomp::call(mempool_free, rdram, ctx, recomp::read_u32(rdram, ai_table));
    // Cleared so that aitable_get gives 0 between levels instead of the address of a freed block.
    recomp::write_u32(rdram, ai_table, 0);
}

RECOMP_FUNC void aitable_get(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("aitable_get", game::vram::aitable_get);
    set_result(ctx, recomp::read_u32(rdram, ai_table));
}

// (f32 tempo factor)
RECOMP_FUNC void level_music_start(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_music_start", game::vram::level_music_start);
    const float tempo = recomp::farg<float>(ctx, 0);
    const uint32_t header = recomp::read_u32(rdram, current_level_header);
    // Music number 0 means the header names none; what is playing, the tempo and the channels then
    // stay untouched.
    if (const uint8_t music = recomp::read_u8(rdram, header + lh::music); music != 0) {
        recomp::call(music_channel_reset_all, rdram, ctx);
        recomp::call(music_play, rdram, ctx, music);
        recomp::call(music_tempo_set_relative, rdram, ctx, tempo);
        recomp::call(music_dynamic_set, rdram, ctx, recomp::read_u16(rdram, header + lh::music_channels));
    }
}

RECOMP_FUNC void level_properties_reset(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("level_properties_reset", game::vram::level_properties_reset);
    // Emptying the stack is just a matter of the depth; the old values remain in memory and are
    // overwritten by later pushes. The popped mark is left alone.
    recomp::write_s16(rdram, level_return_depth, 0);
}

RECOMP_FUNC void level_properties_get(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_properties_get", game::vram::level_properties_get);
    set_result(ctx, int32_t{recomp::read_s16(rdram, level_return_depth)});
}

// (level, entrance, vehicle, cut-scene). The stack holds five entries and the frame
// heaps' starts follow it, so a sixth push is refused.
RECOMP_FUNC void level_properties_push(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_properties_push", game::vram::level_properties_push);
    // The depth counts 16-bit values, not entries, and grows by four for each push. At depth 8 the
    // third entry goes to values 8 to 11 and the depth becomes 12.
    const int32_t depth = recomp::read_s16(rdram, level_return_depth);
    if (depth < 0 || depth + 4 > level_return_values) {
        return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        // Arguments are cut to 16 bits and read back with their sign by level_properties_pop, so a
        // vehicle of -1 is stored as 0xFFFF and returns as -1.
        recomp::write_u16(rdram, level_return_stack + 2 * (static_cast<uint32_t>(depth) + k),
                          static_cast<uint16_t>(arg<uint32_t>(ctx, k)));
    }
    recomp::write_s16(rdram, level_return_depth, static_cast<int16_t>(depth + 4));
}

// (level, entrance, vehicle, cut-scene addresses of s32). A pop of an empty stack
// changes nothing.
RECOMP_FUNC void level_properties_pop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_properties_pop", game::vram::level_properties_pop);
    const int32_t depth = recomp::read_s16(rdram, level_return_depth) - 4;
    // Tests the depth from before the pop against the stack size too, so a depth outside the stack
    // is not used to read from it.
    if (depth < 0 || depth + 4 > level_return_values) {
        return;
    }
    recomp::write_s16(rdram, level_return_depth, static_cast<int16_t>(depth));
    const auto value = [&](uint32_t k) {
        return int32_t{recomp::read_s16(rdram, level_return_stack + 2 * (static_cast<uint32_t>(depth) + k))};
    };
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), value(0));
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 1), value(1));
    // An entry saved with vehicle -1 leaves the caller's vehicle as it was, so the caller must
    // have put a value there before the call.
    if (value(2) != -1) {
        recomp::write_s32(rdram, arg<uint32_t>(ctx, 2), value(2));
    }
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 3), value(3));
    // Tells the next level_load to load the returned level as asked, without redirecting it again.
    recomp::write_s16(rdram, level_return_popped, 1);
}

// State 2, stored by redirect, is answered with 0 once and becomes 1, so the first call after such
// a load gets 0 and later calls get 1 until the state changes.
RECOMP_FUNC void func_8006C300(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8006C300", game::vram::func_8006C300);
    const uint8_t state = recomp::read_u8(rdram, cutscene_skip_state);
    if (state >= 2) {
        recomp::write_u8(rdram, cutscene_skip_state, 1);
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, int32_t{state});
}

RECOMP_FUNC void level_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_id", game::vram::level_id);
    set_result(ctx, recomp::read_s32(rdram, current_level_id));
}

RECOMP_FUNC void level_type(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_type", game::vram::level_type);
    // Read from the loaded header, so a menu level shows the type level_load wrote there and not
    // the one in ROM.
    set_result(ctx, int32_t{recomp::read_s8(rdram, recomp::read_u32(rdram, current_level_header) + lh::race_type)});
}

RECOMP_FUNC void level_header(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_header", game::vram::level_header);
    // The address is good until level_free, or until a level_load that redirects and frees the
    // first header.
    set_result(ctx, recomp::read_u32(rdram, current_level_header));
}

RECOMP_FUNC void level_is_race(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_is_race", game::vram::level_is_race);
    set_result(ctx, recomp::read_s32(rdram, level_is_race_flag));
}

RECOMP_FUNC void race_is_adventure_2P(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_is_adventure_2P", game::vram::race_is_adventure_2P);
    set_result(ctx, int32_t{recomp::read_u8(rdram, adventure_2p_race)});
}

RECOMP_FUNC void set_level_default_vehicle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_level_default_vehicle", game::vram::set_level_default_vehicle);
    recomp::write_s32(rdram, level_default_vehicle, arg<int32_t>(ctx, 0));
}

RECOMP_FUNC void get_level_default_vehicle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_level_default_vehicle", game::vram::get_level_default_vehicle);
    // level_load asks for this when the player leaves the hub world, to remember the vehicle for
    // the return.
    set_result(ctx, recomp::read_s32(rdram, level_default_vehicle));
}

RECOMP_FUNC void set_vehicle_id_for_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_vehicle_id_for_menu", game::vram::set_vehicle_id_for_menu);
    recomp::write_s32(rdram, menu_vehicle_id, arg<int32_t>(ctx, 0));
}
