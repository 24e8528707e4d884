// The four viewports' fog: a colour and a depth range on the fog unit's 0-1023 scale,
// set at once, faded over a number of ticks, faded by fog-changer objects when a
// player comes near, and appended to the scene's display list before each viewport.
//
// Every writer keeps far <= 1023 and near <= far - 5. A fade time of 0 sets the
// targets at once (the steps would divide by it), and a record whose range is
// narrower than 5 (one never set) is drawn as a range of 5. Game thread only.
#include <cstdint>
#include <utility>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;

namespace {

namespace fog = game::records::fog_settings;
namespace changer_entry = game::records::fog_changer_entry;
namespace obj = game::records::object;
namespace cam = game::records::camera;
namespace racer = game::records::racer_data;

constexpr int32_t far_limit = 1023;
constexpr int32_t narrowest_range = 5;
constexpr int32_t reset_near = 1018;
constexpr uint32_t value_count = 5; // red, green, blue, near, far

uint32_t record_of(int32_t vp) { return game::data::fog_records + fog::size * static_cast<uint32_t>(vp); }

struct Range {
    int32_t near, far;
};
Range clamp_range(int32_t near, int32_t far) {
    if (far < near) {
        std::swap(near, far);
    }
    if (far > far_limit) {
        far = far_limit;
    }
    if (near >= far - narrowest_range) {
        near = far - narrowest_range;
    }
    return {near, far};
}

struct FogTarget {
    uint8_t red, green, blue;
    Range range;
    int32_t value(uint32_t k) const {
        const int32_t values[value_count] = {red, green, blue, range.near, range.far};
        return values[k];
    }
};

void write_targets(uint8_t* rdram, uint32_t record, const FogTarget& t) {
    recomp::write_u8(rdram, record + fog::target_red, t.red);
    recomp::write_u8(rdram, record + fog::target_red + 1, t.green);
    recomp::write_u8(rdram, record + fog::target_red + 2, t.blue);
    recomp::write_s16(rdram, record + fog::target_near, static_cast<int16_t>(t.range.near));
    recomp::write_s16(rdram, record + fog::target_far, static_cast<int16_t>(t.range.far));
}

// Current values and steps are five s32 in a row: red, green, blue, near, far.
void set_at_once(uint8_t* rdram, uint32_t record, const FogTarget& t) {
    write_targets(rdram, record, t);
    for (uint32_t k = 0; k < value_count; ++k) {
        recomp::write_s32(rdram, record + 4 * k, mips::sll32(t.value(k), 16));
        recomp::write_s32(rdram, record + fog::steps + 4 * k, 0);
    }
    recomp::write_s32(rdram, record + fog::ticks_left, 0);
}

// Starts a fade to `t` over `time` ticks, started by `changer` (0 for none).
void start_fade(uint8_t* rdram, uint32_t record, const FogTarget& t, int32_t time, uint32_t changer) {
    if (time == 0) {
        set_at_once(rdram, record, t);
    } else {
        write_targets(rdram, record, t);
        recomp::write_s32(rdram, record + fog::ticks_left, time);
        for (uint32_t k = 0; k < value_count; ++k) {
            const int32_t current = recomp::read_s32(rdram, record + 4 * k);
            const int32_t delta = mips::sub32(mips::sll32(t.value(k), 16), current);
            recomp::write_s32(rdram, record + fog::steps + 4 * k, mips::div32(delta, time).quotient);
        }
    }
    recomp::write_u32(rdram, record + fog::changer, changer);
}

uint8_t byte_arg(recomp_context* ctx, int index) { return static_cast<uint8_t>(arg<uint32_t>(ctx, index)); }
int32_t s16_arg(recomp_context* ctx, int index) { return static_cast<int16_t>(arg<uint32_t>(ctx, index)); }

// A fog changer's fade for one viewport when the candidate at (x, z) is inside its
// radius and the viewport's fog is not already its own.
void try_changer(uint8_t* rdram, uint32_t object, int32_t vp, float x, float z) {
    const uint32_t record = record_of(vp);
    if (recomp::read_u32(rdram, record + fog::changer) == object) {
        return;
    }
    const float dx = x - recomp::read_f32(rdram, object + obj::x_position);
    const float dz = z - recomp::read_f32(rdram, object + obj::z_position);
    // The changer's initialiser keeps its squared radius in the word at +0x78.
    if (!(dx * dx + dz * dz < recomp::read_f32(rdram, object + obj::related))) {
        return;
    }
    const uint32_t entry = recomp::read_u32(rdram, object + obj::spawn_entry);
    const FogTarget t{recomp::read_u8(rdram, entry + changer_entry::red),
                      recomp::read_u8(rdram, entry + changer_entry::red + 1),
                      recomp::read_u8(rdram, entry + changer_entry::red + 2),
                      clamp_range(recomp::read_s16(rdram, entry + changer_entry::near),
                                  recomp::read_s16(rdram, entry + changer_entry::far))};
    start_fade(rdram, record, t, recomp::read_s16(rdram, entry + changer_entry::time), object);
}

} // namespace

// (viewport, near, far, red, green, blue): the viewport's fog at once.
RECOMP_FUNC void set_fog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_fog", game::vram::set_fog);
    const int32_t vp = arg<int32_t>(ctx, 0);
    const FogTarget t{byte_arg(ctx, 3), static_cast<uint8_t>(recomp::stack_arg<uint32_t>(rdram, ctx, 4)),
                      static_cast<uint8_t>(recomp::stack_arg<uint32_t>(rdram, ctx, 5)),
                      clamp_range(s16_arg(ctx, 1), s16_arg(ctx, 2))};
    const uint32_t record = record_of(vp);
    set_at_once(rdram, record, t);
    recomp::write_u32(rdram, record + fog::changer, 0);
}

// (viewport, near out, far out, red out, green out, blue out): integer parts of the
// current fog.
RECOMP_FUNC void get_fog_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_fog_settings", game::vram::get_fog_settings);
    const uint32_t record = record_of(arg<int32_t>(ctx, 0));
    const auto integer = [&](uint32_t offset) { return mips::sra32(recomp::read_s32(rdram, record + offset), 16); };
    recomp::write_s16(rdram, arg<uint32_t>(ctx, 1), static_cast<int16_t>(integer(fog::near)));
    recomp::write_s16(rdram, arg<uint32_t>(ctx, 2), static_cast<int16_t>(integer(fog::far)));
    recomp::write_u8(rdram, arg<uint32_t>(ctx, 3), static_cast<uint8_t>(integer(fog::red)));
    recomp::write_u8(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 4), static_cast<uint8_t>(integer(fog::green)));
    recomp::write_u8(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 5), static_cast<uint8_t>(integer(fog::blue)));
}

// (viewport): range 1018-1023 at once; the colour stays as it is now.
RECOMP_FUNC void reset_fog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_fog", game::vram::reset_fog);
    const uint32_t record = record_of(arg<int32_t>(ctx, 0));
    const auto colour = [&](uint32_t offset) {
        return static_cast<uint8_t>(mips::sra32(recomp::read_s32(rdram, record + offset), 16));
    };
    const FogTarget t{colour(fog::red), colour(fog::green), colour(fog::blue), {reset_near, far_limit}};
    write_targets(rdram, record, t);
    recomp::write_s32(rdram, record + fog::near, mips::sll32(reset_near, 16));
    recomp::write_s32(rdram, record + fog::far, mips::sll32(far_limit, 16));
    for (uint32_t k = 0; k < value_count; ++k) {
        recomp::write_s32(rdram, record + fog::steps + 4 * k, 0);
    }
    recomp::write_s32(rdram, record + fog::ticks_left, 0);
    recomp::write_u32(rdram, record + fog::changer, 0);
}

// (viewport, red, green, blue, near, far, ticks): fades to the given fog.
RECOMP_FUNC void slowly_change_fog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("slowly_change_fog", game::vram::slowly_change_fog);
    const int32_t vp = arg<int32_t>(ctx, 0);
    const auto stacked = [&](int index) { return recomp::stack_arg<int32_t>(rdram, ctx, index); };
    const FogTarget t{byte_arg(ctx, 1), byte_arg(ctx, 2), byte_arg(ctx, 3),
                      clamp_range(static_cast<int16_t>(stacked(4)), static_cast<int16_t>(stacked(5)))};
    start_fade(rdram, record_of(vp), t, stacked(6), 0);
}

// (viewport count, ticks): advances the running fades of viewports 0 to count - 1.
RECOMP_FUNC void update_fog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_fog", game::vram::update_fog);
    const int32_t count = arg<int32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    for (int32_t vp = 0; vp < count; ++vp) {
        const uint32_t record = record_of(vp);
        const int32_t left = recomp::read_s32(rdram, record + fog::ticks_left);
        if (left <= 0) {
            continue;
        }
        if (ticks < left) {
            for (uint32_t k = 0; k < value_count; ++k) {
                const int32_t step = recomp::read_s32(rdram, record + fog::steps + 4 * k);
                const int32_t current = recomp::read_s32(rdram, record + 4 * k);
                recomp::write_s32(rdram, record + 4 * k, mips::add32(current, mips::mul32(ticks, step)));
            }
            recomp::write_s32(rdram, record + fog::ticks_left, left - ticks);
        } else {
            const int32_t targets[value_count] = {
                recomp::read_u8(rdram, record + fog::target_red), recomp::read_u8(rdram, record + fog::target_red + 1),
                recomp::read_u8(rdram, record + fog::target_red + 2),
                recomp::read_s16(rdram, record + fog::target_near), recomp::read_s16(rdram, record + fog::target_far)};
            for (uint32_t k = 0; k < value_count; ++k) {
                recomp::write_s32(rdram, record + 4 * k, mips::sll32(targets[k], 16));
            }
            recomp::write_s32(rdram, record + fog::ticks_left, 0);
        }
    }
}

// (viewport): appends the fog colour and the fog position through the scene's
// display-list pointer.
RECOMP_FUNC void apply_fog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("apply_fog", game::vram::apply_fog);
    const uint32_t record = record_of(arg<int32_t>(ctx, 0));
    const auto integer = [&](uint32_t offset) { return mips::sra32(recomp::read_s32(rdram, record + offset), 16); };
    const uint32_t r = static_cast<uint32_t>(integer(fog::red)) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(integer(fog::green)) & 0xFF;
    const uint32_t b = static_cast<uint32_t>(integer(fog::blue)) & 0xFF;
    const int32_t near = integer(fog::near);
    int32_t range = mips::sub32(integer(fog::far), near);
    if (range < narrowest_range) {
        range = narrowest_range;
    }
    const int32_t fm = mips::div32(128000, range).quotient;
    const int32_t fo = mips::div32(mips::mul32(mips::sub32(500, near), 256), range).quotient;
    const uint32_t list = game::data::scene_display_list;
    game::gfx::append(rdram, list, 0xF8000000, r << 24 | g << 16 | b << 8 | 0xFF);
    game::gfx::append(rdram, list, 0xBC000008, static_cast<uint32_t>(fm) << 16 | (static_cast<uint32_t>(fo) & 0xFFFF));
}

// (object): a fog changer's loop; fades the fog of each viewport whose racer (or,
// during a cut-scene, whose camera) comes inside the changer's radius.
RECOMP_FUNC void obj_loop_fogchanger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_fogchanger", game::vram::obj_loop_fogchanger);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    if (recomp::call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0) {
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t count_out = frame.address(0);
        const uint32_t racers = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, count_out);
        const int32_t count = recomp::read_s32(rdram, count_out);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t racer_object = recomp::read_u32(rdram, racers + 4 * static_cast<uint32_t>(i));
            if (racer_object == 0) {
                continue;
            }
            const uint32_t data = recomp::read_u32(rdram, racer_object + obj::behaviour_data);
            const int32_t vp = recomp::read_s16(rdram, data + racer::player_index);
            if (vp < 0 || vp > 3) {
                continue;
            }
            try_changer(rdram, object, vp, recomp::read_f32(rdram, racer_object + obj::x_position),
                        recomp::read_f32(rdram, racer_object + obj::z_position));
        }
        return;
    }
    const uint32_t cameras = recomp::call<uint32_t>(cam_get_cameras, rdram, ctx);
    const int32_t layout = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    for (int32_t vp = 0; vp <= layout && vp <= 3; ++vp) {
        const uint32_t camera = cameras + cam::size * static_cast<uint32_t>(vp);
        try_changer(rdram, object, vp, recomp::read_f32(rdram, camera + cam::x),
                    recomp::read_f32(rdram, camera + cam::z));
    }
}
