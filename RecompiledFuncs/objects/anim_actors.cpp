// Animated actors: the objects that follow a cut-scene path. An actor's state is
// filled from its sequence's first node; every frame its behaviour runs the playback,
// which holds it until its start, applies the effects of the node last reached
// (visibility, music, sound, fades, screen transitions and fog), moves it along a
// Catmull-Rom spline (or straight lines) through the nodes at the speed the nodes set,
// turns it, waits at nodes and restarts or holds it at the end of its path.
//
// The time step is the frame's ticks, at most 8, in f32, scaled on 50 Hz consoles; f64
// products are rounded to f32 where they are stored, in the order the game has them.
#include <cstdint>

#include "anim_path_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::objects;
using namespace game::data;
namespace node_entry = game::records::anim_node_entry;
namespace node = game::records::anim_node;
namespace st = game::records::anim_actor_state;
namespace tf = game::records::obj_transform;
namespace cam = game::records::camera;
namespace om = game::records::object_model;
namespace ma = game::records::model_animation;
using anim::Range;

// Game-image constants of the playback.
constexpr uint32_t init_speed_unit = 0x800E5BF8;   // f64 per node speed step
constexpr uint32_t pal_time_factor = 0x800E5C00;   // f64
constexpr uint32_t first_path_step = 0x800E5C08;   // f32
// Kept apart from init_speed_unit: that one sets the speed when an actor is placed, this one the
// node speeds used while it travels.
constexpr uint32_t travel_speed_unit = 0x800E5C10; // f64 per node speed step
constexpr uint32_t fog_presets_asset = 13;         // 5 bytes: near - 900, far - 900, red, green, blue
constexpr uint32_t fade_colours_asset = 14;        // 3 bytes: red, green, blue
constexpr int32_t max_ticks = 8;
// The presets hold near and far in one byte each, so a stored 100 stands for 1000.
constexpr int32_t fog_distance_base = 900;
constexpr uint8_t transition_none = 127;
// With the top bit masked off this equals transition_none, so a transition that has been started
// reads as none on later frames.
constexpr uint8_t transition_started = 255;

uint32_t entry_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + obj::spawn_entry); }
uint32_t state_of(const uint8_t* rdram, uint32_t actor) { return read_u32(rdram, actor + obj::behaviour_data); }
float header_scale(const uint8_t* rdram, uint32_t object) {
    return read_f32(rdram, read_u32(rdram, object + obj::header) + hdr::scale);
}
// The playback's scale divides by the header scale of the node list's first node, whichever
// sequence the actor follows (the placement of a fresh actor takes its own sequence's).
uint32_t first_listed_node(const uint8_t* rdram) { return read_u32(rdram, read_u32(rdram, anim_node_list)); }
int32_t normalised(uint8_t* rdram, recomp_context* ctx, int32_t ticks) {
    return recomp::call<int32_t>(normalise_time, rdram, ctx, ticks);
}

// Changes the one bit and keeps the object's other flags.
void set_hidden(uint8_t* rdram, uint32_t object, bool hidden) {
    const uint16_t flags = recomp::read_u16(rdram, object + obj::flags);
    recomp::write_u16(rdram, object + obj::flags,
                      static_cast<uint16_t>(hidden ? flags | obj::flag_hidden : flags & ~obj::flag_hidden));
}

// Copies raw words, so f32 values arrive bit for bit.
void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        write_u32(rdram, to + 4 * k, read_u32(rdram, from + 4 * k));
    }
}

// The whole ticks drive the counters (delays, waits, opacity), while dt drives motion, spin and
// animation and carries the 50 Hz correction.
struct TimeStep {
    int32_t ticks;
    float dt;
};
// A long frame of 12 ticks counts as 8, so the actor falls behind instead of jumping. The rate
// should be at least 1, because the playback divides by dt.
TimeStep time_step(const uint8_t* rdram, int32_t rate) {
    const int32_t u = rate < max_ticks ? rate : max_ticks;
    float dt = static_cast<float>(u);
    if (recomp::read_s32(rdram, tv_type) == tv_type_pal) {
        dt = static_cast<float>(static_cast<double>(dt) * read_f64(rdram, pal_time_factor));
    }
    return {u, dt};
}

// The speed byte is signed. A negative result does not mean moving backwards: func_8001F460 takes
// it as keeping the speed of the nodes before.
float node_speed(const uint8_t* rdram, uint32_t node_object) {
    return static_cast<float>(static_cast<double>(read_s8(rdram, entry_of(rdram, node_object) + node_entry::speed)) *
                              read_f64(rdram, travel_speed_unit));
}

// The node reached at path position k of a looping path, or of one that ends.
uint32_t reached_node(const uint8_t* rdram, const Range& r, int32_t k) { return anim::path_node(rdram, r, k); }

// The effects of the node last reached, once per frame while the actor runs.
void apply_music_and_sound(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    // A music id takes two frames. A positive one is played and replaced by -2, and on the next
    // frame -2 turns music changes back on and becomes -1, which does nothing more.
    const int8_t music = read_s8(rdram, s + st::music_id);
    if (music > 0) {
        // Music that is already playing is not started again.
        if (recomp::call<int32_t>(music_current_sequence, rdram, ctx) != music) {
            recomp::call(music_play, rdram, ctx, static_cast<int32_t>(music));
            recomp::call(music_change_off, rdram, ctx);
        }
        write_s8(rdram, s + st::music_id, -2);
        recomp::call(music_volume_reset, rdram, ctx);
    } else if (music == -2) {
        recomp::call(music_change_on, rdram, ctx);
        write_s8(rdram, s + st::music_id, -1);
    }
    const uint8_t sound = read_u8(rdram, s + st::sound_id);
    // While the hold is not zero the request stays in the state and is looked at again next frame.
    // An id of 255 only stops the sound that is playing.
    if (sound != 0 && read_s16(rdram, s + st::sound_hold) == 0) {
        const uint32_t handle = read_u32(rdram, s + st::sound_handle);
        if (handle != 0) {
            recomp::call(sndp_stop, rdram, ctx, handle);
        }
        if (sound != 255) {
            // The address of the handle field goes along with the id, and the same field is what
            // sndp_stop gets its handle from later.
            recomp::call(sound_play, rdram, ctx, static_cast<int32_t>(sound), s + st::sound_handle);
        }
        write_u8(rdram, s + st::sound_id, 0);
    }
    const int8_t fade = read_s8(rdram, s + st::music_fade_rate);
    // Cleared once it has been passed on, so that a node's fade is requested a single time.
    if (fade != 0) {
        recomp::call(music_fade, rdram, ctx, static_cast<int32_t>(fade) << 8);
        write_s8(rdram, s + st::music_fade_rate, 0);
    }
}

// Bit 0 of the flags chooses fading out, bit 1 skips the fade: 0 fades in, 1 fades out, 2 is fully
// visible at once, 3 gone at once. The rate is 8 per tick, so at 2 ticks a frame going from 255 to
// 0 takes 16 frames.
void apply_opacity(uint8_t* rdram, uint32_t actor, uint32_t s, int32_t u) {
    const int8_t flags = read_s8(rdram, s + st::fade_flags);
    int32_t o = read_u8(rdram, s + st::opacity);
    if ((flags & 1) == 0) {
        o = ((flags & 2) != 0 ? 255 : o) + 8 * u;
        o = o > 255 ? 255 : o;
        set_hidden(rdram, actor, false);
    } else {
        if ((flags & 2) != 0) {
            o = 0;
        }
        // The strict comparison sends anything that would end at or below 0 to the other branch,
        // which stops at 0 and hides the actor as well.
        if (o > 8 * u) {
            o -= 8 * u;
        } else {
            o = 0;
            set_hidden(rdram, actor, true);
        }
    }
    write_u8(rdram, s + st::opacity, static_cast<uint8_t>(o));
}

// The low seven bits choose the kind: 0 to 5 are coloured fades, 6 and 7 fixed flashes, 8 and up
// fog presets. The top bit matters for the coloured fades alone.
void apply_transition(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    const uint8_t kind_byte = read_u8(rdram, s + st::transition_kind);
    const uint32_t kind = kind_byte & 0x7F;
    if (kind == transition_none) {
        return;
    }
    // The time byte counts in units of six ticks, so 10 stands for 60 before the adjustment
    // normalise_time makes.
    const int32_t duration = normalised(rdram, ctx, 6) * read_u8(rdram, s + st::transition_time);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t d = frame.address();
    // Lays out the eight bytes that transition_begin is given: a kind byte, three colour bytes and
    // two s16 values.
    const auto descriptor = [&](uint8_t first, uint8_t r, uint8_t g, uint8_t b, int16_t time, int16_t tail) {
        write_u8(rdram, d, first);
        write_u8(rdram, d + 1, r);
        write_u8(rdram, d + 2, g);
        write_u8(rdram, d + 3, b);
        write_s16(rdram, d + 4, time);
        write_s16(rdram, d + 6, tail);
    };
    if (kind <= 5) {
        const uint32_t colours = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, fade_colours_asset);
        const uint32_t c =
            colours + 3 * static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, s + st::colour_index)));
        descriptor(kind_byte, read_u8(rdram, c), read_u8(rdram, c + 1), read_u8(rdram, c + 2),
                   static_cast<int16_t>(duration), (kind_byte & 0x80) != 0 ? 0 : static_cast<int16_t>(-1));
        // With the top bit set the fade starts even if check_fadeout_transition reports one.
        // Without it, that report suppresses the start.
        if (recomp::call<int32_t>(check_fadeout_transition, rdram, ctx) == 0 || (kind_byte & 0x80) != 0) {
            recomp::call(transition_begin, rdram, ctx, d);
        }
    } else if (kind == 6 || kind == 7) {
        // Kind 6 is pure white and kind 7 a bluish 200, 200, 255. Both use fixed times, so the
        // node's time byte has no effect on them.
        const uint8_t rg = kind == 6 ? 255 : 200;
        descriptor(0x40, rg, rg, 255, 7, 3);
        recomp::call(transition_begin, rdram, ctx, d);
    } else {
        // Five bytes per preset, counted from kind 8, so kind 10 starts at byte 10.
        const uint32_t preset = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, fog_presets_asset) + 5 * (kind - 8);
        recomp::call(slowly_change_fog, rdram, ctx, 0, static_cast<int32_t>(read_u8(rdram, preset + 2)),
                     static_cast<int32_t>(read_u8(rdram, preset + 3)), static_cast<int32_t>(read_u8(rdram, preset + 4)),
                     read_u8(rdram, preset) + fog_distance_base, read_u8(rdram, preset + 1) + fog_distance_base,
                     duration);
    }
    // Marked as done even if the fade was suppressed above. The next node that loads a kind arms
    // it again.
    write_u8(rdram, s + st::transition_kind, transition_started);
}

void spin(uint8_t* rdram, uint32_t actor, uint32_t s, float dt) {
    // Each spin unit is 8 angle units per tick, so a rate of 4 with dt 2 turns 64 a frame. The sum
    // is cut to 16 bits, which makes the angle wrap after a full turn of 65536.
    const float w = static_cast<float>(8.0 * static_cast<double>(dt));
    for (const auto& [angle, rate] : {std::pair{tf::y_rotation, st::spin_y}, std::pair{tf::x_rotation, st::spin_x},
                                      std::pair{tf::z_rotation, st::spin_z}}) {
        const int32_t step = do_trunc_w_s(w * static_cast<float>(read_s8(rdram, s + rate)));
        write_s16(rdram, actor + angle, static_cast<int16_t>(read_s16(rdram, actor + angle) + step));
    }
}

void animate_model(uint8_t* rdram, uint32_t actor, uint32_t s, uint32_t m, float dt) {
    if (m == 0 || read_s8(rdram, read_u32(rdram, m + obj::header) + hdr::model_kind) != 0) {
        return;
    }
    const int8_t index = read_s8(rdram, actor + obj::animation_index);
    write_s8(rdram, m + obj::animation_index, index);
    float pos = read_f32(rdram, s + st::anim_pos);
    const int16_t frame = read_s16(rdram, m + obj::animation_frame);
    // The position in the state keeps the fraction that the whole-number frame cannot. It counts
    // only while both agree: 12.6 stays with frame 12, but if the frame has been set to 30
    // elsewhere, playback goes on from 30.
    if (frame != static_cast<int16_t>(do_trunc_w_s(pos))) {
        pos = static_cast<float>(frame);
    }
    const uint32_t slots = read_u32(rdram, m + obj::models);
    // Two steps lead to the model: the object's slot for its model index, then the first word of
    // the instance there. A zero on the way, or an animation index outside the model's range,
    // means the position is not advanced.
    const uint32_t instance = slots != 0 ? read_u32(rdram, slots + 4 * static_cast<uint32_t>(static_cast<int32_t>(
                                                                           read_s8(rdram, m + obj::model_index))))
                                         : 0;
    const uint32_t model = instance != 0 ? read_u32(rdram, instance) : 0;
    if (model != 0 && index >= 0 && index < read_s16(rdram, model + om::animation_count)) {
        const uint32_t frames = read_u32(rdram, read_u32(rdram, model + om::animations) +
                                                    ma::size * static_cast<uint32_t>(index) + ma::keyframes);
        // There are 16 positions from one keyframe to the next, so 5 keyframes end at 64.
        const float end = static_cast<float>(mips::mul32(static_cast<int32_t>(frames) - 1, 16));
        const float rate = read_f32(rdram, s + st::anim_rate);
        const uint8_t mode = read_u8(rdram, s + st::anim_mode);
        const bool backward = read_u8(rdram, s + st::anim_backward) != 0;
        switch (mode) {
        // Loops, keeping the overshoot: with an end of 64, position 65 becomes 1.
        case 0:
            pos += rate * dt;
            if (pos >= end) {
                pos -= end;
            }
            break;
        // Plays once and stays one position before the end, at 63 in the same example.
        case 2:
            pos += rate * dt;
            if (pos >= end) {
                pos = end - 1.0f;
            }
            break;
        // Both run forwards, then back. Mode 1 turns round again at 0, while mode 3 leaves the
        // backward flag set and so stays there.
        case 1:
        case 3:
            if (!backward) {
                pos += rate * dt;
                if (pos >= end) {
                    pos = end - 1.0f;
                    write_u8(rdram, s + st::anim_backward, 1);
                }
            } else {
                pos -= dt * rate;
                if (pos <= 0.0f) {
                    pos = 0.0f;
                    if (mode == 1) {
                        write_u8(rdram, s + st::anim_backward, 0);
                    }
                }
            }
            break;
        default:
            break;
        }
    }
    // Stored even when nothing advanced, so that state and model object agree again after the
    // resynchronisation above.
    write_f32(rdram, s + st::anim_pos, pos);
    write_s16(rdram, m + obj::animation_frame, static_cast<int16_t>(do_trunc_w_s(pos)));
}

// Both functions take the same array, index and t, so straight and curved paths share one window.
float spline(uint8_t* rdram, recomp_context* ctx, uint32_t array, int32_t index, float t, bool linear) {
    return recomp::call<float>(linear ? lerp : catmull_rom_interpolation, rdram, ctx, array, index, t);
}

} // namespace

namespace game::objects::anim {

// Finds the unbroken run of nodes with this id: for ids 1, 1, 4, 4, 4, 2 and sequence 4 it starts
// at 2 and has 3 nodes. Nodes of a sequence must therefore stand together in the list, since a
// second run further on is not seen. A negative first means there are none.
Range sequence_range(const uint8_t* rdram, int32_t sequence) {
    Range r;
    const int32_t count = read_s16(rdram, anim_node_count);
    const uint32_t nodes = read_u32(rdram, anim_node_list);
    const auto id = [&](int32_t i) {
        return recomp::read_s32(rdram, read_u32(rdram, nodes + 4 * static_cast<uint32_t>(i)) + node::path_id);
    };
    for (int32_t i = 0; i < count && r.first < 0; ++i) {
        if (id(i) == sequence) {
            r.first = i;
        }
    }
    if (r.first < 0) {
        return r;
    }
    while (r.first + r.count < count && id(r.first + r.count) == sequence) {
        ++r.count;
    }
    // A loop needs at least three nodes and must return to one before the last. That leaves at
    // least two nodes in the loop, so the remainder taken in path_node never divides by zero.
    if (r.count >= 3) {
        const uint32_t last = path_node(rdram, r, r.count - 1);
        const int32_t to = read_s8(rdram, entry_of(rdram, last) + node_entry::loop_to);
        if (to >= 0 && to < r.count - 1) {
            r.loop = to;
        }
    }
    return r;
}

// Positions past the end go round the loop: with 5 nodes looping to 2, positions 5, 6, 7, 8 are
// nodes 2, 3, 4, 2. On a path that ends, k must be below the count, and it may not be negative on
// either.
uint32_t path_node(const uint8_t* rdram, const Range& r, int32_t k) {
    int32_t index = k;
    if (k >= r.count && r.loop >= 0) {
        index = r.loop + (k - r.count) % (r.count - r.loop);
    }
    return read_u32(rdram, read_u32(rdram, anim_node_list) + 4 * static_cast<uint32_t>(r.first + index));
}

namespace {

struct Point {
    float v[quantities];
};

// The values have to stand in the order of Quantity, because build_window copies them into the
// window arrays by number. Angles go y, x, z.
Point node_point(const uint8_t* rdram, uint32_t n) {
    return {{read_f32(rdram, n + tf::x_position), read_f32(rdram, n + tf::y_position),
             read_f32(rdram, n + tf::z_position), static_cast<float>(read_s16(rdram, n + tf::y_rotation)),
             static_cast<float>(read_s16(rdram, n + tf::x_rotation)),
             static_cast<float>(read_s16(rdram, n + tf::z_rotation)), read_f32(rdram, n + tf::scale)}};
}

// The camera of the viewport standing in for a node whose anchor is 1.
uint32_t anchor_camera(uint8_t* rdram, recomp_context* ctx, uint32_t n, int8_t viewport) {
    // Returns 0 for other anchors. Where a camera is used, that viewport's camera also stays the
    // active one afterwards.
    if (read_s8(rdram, entry_of(rdram, n) + node_entry::anchor) != 1) {
        return 0;
    }
    recomp::call(set_active_camera, rdram, ctx, static_cast<int32_t>(viewport));
    return recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx);
}

void camera_position(const uint8_t* rdram, uint32_t camera, Point& p) {
    p.v[x] = read_f32(rdram, camera + cam::x);
    p.v[y] = read_f32(rdram, camera + cam::y);
    p.v[z] = read_f32(rdram, camera + cam::z);
}

} // namespace

// Fills the five points at positions segment - 1 to segment + 3. The actor travels between the
// second and third, and the fifth lets the same window serve the next segment when a step crosses
// a node. The path needs at least two nodes, because missing ends are built from neighbouring
// pairs.
void build_window(uint8_t* rdram, recomp_context* ctx, uint32_t window, const Range& r, int32_t segment,
                  int8_t camera_viewport) {
    for (int32_t j = 0; j < 5; ++j) {
        const int32_t k = segment - 1 + j;
        Point p{};
        // Happens for the first point of segment 0 only. If the path loops to its start, the last
        // node comes before the first.
        if (k < 0) {
            if (r.loop == 0) {
                p = node_point(rdram, path_node(rdram, r, r.count - 1));
            } else {
                const Point p0 = node_point(rdram, path_node(rdram, r, 0));
                const Point p1 = node_point(rdram, path_node(rdram, r, 1));
                p = p0;
                for (const Quantity q : {x, y, z}) {
                    // Mirrors the second node across the first: x of 100 and 130 gives 70. Angles
                    // and scale stay those of the first node.
                    p.v[q] = (p0.v[q] - p1.v[q]) + p0.v[q];
                }
            }
        } else if (k < r.count) {
            const uint32_t n = path_node(rdram, r, k);
            p = node_point(rdram, n);
            if (const uint32_t camera = anchor_camera(rdram, ctx, n, camera_viewport); camera != 0) {
                // The camera supplies the position, pitch and roll, while the y angle and the
                // scale still come from the node.
                camera_position(rdram, camera, p);
                p.v[angle_x] = -static_cast<float>(read_s16(rdram, camera + cam::pitch));
                p.v[angle_z] = static_cast<float>(read_s16(rdram, camera + cam::roll));
            }
        } else if (r.loop < 0) {
            // Past the end of a path that stops, the last step is repeated once: 150 then 200
            // gives 250. The result does not depend on k, so two points past the end coincide.
            const uint32_t last = path_node(rdram, r, r.count - 1);
            const Point before = node_point(rdram, path_node(rdram, r, r.count - 2));
            p = node_point(rdram, last);
            if (const uint32_t camera = anchor_camera(rdram, ctx, last, camera_viewport); camera != 0) {
                camera_position(rdram, camera, p);
                p.v[angle_x] = static_cast<float>(read_s16(rdram, camera + cam::pitch));
                p.v[angle_z] = static_cast<float>(read_s16(rdram, camera + cam::roll));
            }
            for (const Quantity q : {x, y, z}) {
                p.v[q] = (p.v[q] - before.v[q]) + p.v[q];
            }
        } else {
            p = node_point(rdram, path_node(rdram, r, k));
        }
        for (uint32_t q = 0; q < quantities; ++q) {
            write_f32(rdram, window_array(window, static_cast<Quantity>(q)) + 4 * static_cast<uint32_t>(j), p.v[q]);
        }
    }
}

// Makes each angle lie within half a turn of the one before, so that interpolation takes the short
// way. 30000 followed by -30000 becomes 30000 and 35536. Values may leave the 16-bit range here
// and are cut back when written to the actor.
void unwrap_angles(uint8_t* rdram, uint32_t window) {
    for (uint32_t i = 1; i < 5; ++i) {
        for (const Quantity q : {angle_y, angle_x, angle_z}) {
            const uint32_t a = window_array(window, q);
            const double d = static_cast<double>(read_f32(rdram, a + 4 * i)) - read_f32(rdram, a + 4 * (i - 1));
            const double shift = d > 32768.0 ? -65536.0 : (d < -32768.0 ? 65536.0 : 0.0);
            if (shift == 0.0) {
                continue;
            }
            // The shift goes to all later points too, which keeps their differences from each
            // other. It also means the points must be handled in ascending order.
            for (uint32_t k = i; k < 5; ++k) {
                write_f32(rdram, a + 4 * k, static_cast<float>(read_f32(rdram, a + 4 * k) + shift));
            }
        }
    }
}

// Gives 0 when the sequence has no nodes, which callers use as the sign to do nothing.
uint32_t first_node_of(const uint8_t* rdram, int32_t sequence) {
    const Range r = sequence_range(rdram, sequence);
    return r.first < 0 ? 0 : path_node(rdram, r, 0);
}

float inverse_header_scale(const uint8_t* rdram, uint32_t node_object) {
    const float s = header_scale(rdram, node_object);
    // A header scale of 0 counts as 1, which avoids dividing by zero.
    return static_cast<float>(1.0 / static_cast<double>(s == 0.0f ? 1.0f : s));
}

// The other actor is found through the first node of its sequence. If the sequence, its actor or
// any distance between the two is missing, the rotation stays as it is.
void face_actor(uint8_t* rdram, recomp_context* ctx, uint32_t actor, int32_t face_sequence) {
    const uint32_t n = first_node_of(rdram, face_sequence);
    const uint32_t other = n != 0 ? read_u32(rdram, n + node::actor) : 0;
    if (other == 0) {
        return;
    }
    const float dx = read_f32(rdram, other + tf::x_position) - read_f32(rdram, actor + tf::x_position);
    const float dy = read_f32(rdram, other + tf::y_position) - read_f32(rdram, actor + tf::y_position);
    const float dz = read_f32(rdram, other + tf::z_position) - read_f32(rdram, actor + tf::z_position);
    const float len = recomp::call<float>(sqrtf_recomp, rdram, ctx, dz * dz + (dy * dy + dx * dx));
    if (len > 0.0f) {
        // The stored y rotation is half a turn from the angle of the direction, hence the 0x8000.
        write_s16(rdram, actor + tf::y_rotation,
                  static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, dx, dz) - 0x8000));
        write_s16(rdram, actor + tf::x_rotation,
                  static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, dy, len)));
    }
}

// Brings the direction to length 100, so that the pitch can be taken against a fixed 100: (3, 4,
// 0) becomes (60, 80, 0) and the pitch comes from 80 over 100. Unlike face_actor it writes the
// rotation for a zero direction too.
void face_along(uint8_t* rdram, recomp_context* ctx, uint32_t actor, float dx, float dy, float dz) {
    const float len = recomp::call<float>(sqrtf_recomp, rdram, ctx, dz * dz + (dy * dy + dx * dx));
    if (len != 0.0f) {
        const float f = static_cast<float>(100.0 / static_cast<double>(len));
        dx *= f, dy *= f, dz *= f;
    }
    write_s16(rdram, actor + tf::y_rotation,
              static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, dx, dz) - 0x8000));
    write_s16(rdram, actor + tf::x_rotation,
              static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, dy, 100.0f)));
}

// Makes the file's own spline helper reachable from outside.
float path_value(uint8_t* rdram, recomp_context* ctx, uint32_t array, int32_t index, float t, bool linear) {
    return spline(rdram, ctx, array, index, t, linear);
}

} // namespace game::objects::anim

// (node, actor): fills the actor's state from its sequence's first node and puts it
// there.
RECOMP_FUNC void obj_init_animobject(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_animobject", game::vram::obj_init_animobject);
    const uint32_t n = arg<uint32_t>(ctx, 0);
    const uint32_t actor = arg<uint32_t>(ctx, 1);
    const uint32_t e = entry_of(rdram, n);
    const uint32_t s = state_of(rdram, actor);
    const uint8_t node_scale = read_u8(rdram, e + node_entry::scale);
    // The scale byte counts in 64ths, so 64 is full size and 32 half. A zero is raised to one
    // 64th, which keeps the actor from having no size at all.
    const float factor = node_scale == 0 ? 0.015625f : static_cast<float>(node_scale) / 64.0f;
    write_f32(rdram, actor + tf::scale, header_scale(rdram, actor) * factor);
    write_u32(rdram, actor + obj::related, 0);
    write_u32(rdram, actor + obj::behaviour_word, 0);
    const int8_t anchor = read_s8(rdram, e + node_entry::anchor);
    // The two anchor ranges both give 1 to 8: anchor 3 gives 2 and anchor 12 gives 3. Others leave
    // the 0 written above, so this field holds a small number here and not an object.
    if (anchor >= 2 && anchor <= 9) {
        write_u32(rdram, actor + obj::related, static_cast<uint32_t>(anchor - 1));
    } else if (anchor >= 10 && anchor <= 17) {
        write_u32(rdram, actor + obj::related, static_cast<uint32_t>(anchor - 9));
    }
    copy_words(rdram, actor + tf::x_position, n + tf::x_position, 3);
    for (const uint32_t angle : {tf::y_rotation, tf::x_rotation, tf::z_rotation}) {
        write_s16(rdram, actor + angle, read_s16(rdram, n + angle));
    }
    write_s16(rdram, s + st::segment, 0);
    write_s8(rdram, s + st::cutscene, read_s8(rdram, e + node_entry::cutscene));
    write_s16(rdram, s + st::sequence, read_s8(rdram, e + node_entry::sequence));
    write_f32(rdram, s + st::move_speed,
              static_cast<float>(read_f64(rdram, init_speed_unit) *
                                 static_cast<double>(static_cast<float>(read_s8(rdram, e + node_entry::speed)))));
    // A negative delay makes the actor wait for a button or for func_80021400 instead of counting
    // down.
    write_s16(rdram, s + st::start_delay,
              static_cast<int16_t>(normalised(rdram, ctx, read_s16(rdram, e + node_entry::start_delay))));

    // Set without conditions, since a fresh actor has nothing to keep. func_8002125C takes a
    // negative value at later nodes as no change.
    write_s8(rdram, actor + obj::animation_index, read_s8(rdram, e + node_entry::anim));
    write_s16(rdram, actor + obj::animation_frame, read_u8(rdram, e + node_entry::anim_frame));
    write_f32(rdram, s + st::anim_pos, 0.0f);
    write_f32(rdram, s + st::anim_rate, static_cast<float>(read_s8(rdram, e + node_entry::anim_speed)));
    for (const auto& [to, from] :
         {std::pair{st::anim_mode, node_entry::anim_mode}, std::pair{st::rotation_mode, node_entry::rotation_mode},
          std::pair{st::face_sequence, node_entry::face_sequence}, std::pair{st::linear_path, node_entry::linear},
          std::pair{st::spin_y, node_entry::spin_y}, std::pair{st::spin_x, node_entry::spin_x},
          std::pair{st::spin_z, node_entry::spin_z}, std::pair{st::start_buttons, node_entry::start_buttons}}) {
        // Copied as raw bytes, so signed fields keep their bits and are read as signed where they
        // are used.
        write_u8(rdram, s + to, read_u8(rdram, e + from));
    }
    write_u8(rdram, s + st::anim_backward, 0);
    // Zero tells func_8001F460 that no step has been measured yet, so a restart does not reuse the
    // step of the last run.
    write_f32(rdram, s + st::path_step, 0.0f);
    write_f32(rdram, s + st::path_t, 0.0f);
    write_u32(rdram, n + obj::emitters, 0);

    write_s16(rdram, s + st::wait_timer,
              static_cast<int16_t>(normalised(rdram, ctx, read_s16(rdram, e + node_entry::wait))));
    write_s8(rdram, s + st::hide_when_idle, read_s8(rdram, e + node_entry::hide));
    // A negative value keeps the flags the state already has.
    if (const int8_t emitters = read_s8(rdram, e + node_entry::emitters); emitters >= 0) {
        write_s8(rdram, s + st::emitter_flags, emitters);
    }
    for (const auto& [to, from] :
         {std::pair{st::music_id, node_entry::music}, std::pair{st::sound_id, node_entry::sound},
          std::pair{st::transition_kind, node_entry::transition}, std::pair{st::colour_index, node_entry::colour},
          std::pair{st::fade_flags, node_entry::fade}, std::pair{st::transition_time, node_entry::transition_time}}) {
        write_u8(rdram, s + to, read_u8(rdram, e + from));
    }
    write_u8(rdram, s + st::opacity, 255);
    // A restarted actor may still have a sound playing. It has to be stopped before the handle is
    // cleared, as nothing else here could reach it afterwards.
    if (const uint32_t handle = read_u32(rdram, s + st::sound_handle); handle != 0) {
        recomp::call(sndp_stop, rdram, ctx, handle);
    }
    write_u32(rdram, s + st::sound_handle, 0);
    write_u32(rdram, s + st::start_node, n);
    // Makes the playback go through its start again: the delay, the placing of the start node and
    // that node's settings.
    write_u8(rdram, s + st::started, 0);
    write_s8(rdram, s + st::music_fade_rate, read_s8(rdram, e + node_entry::music_fade));
}

// (actor, rate, model object) -> 0 while the actor is active this frame, 1 when not.
RECOMP_FUNC void func_8001F460(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001F460", game::vram::func_8001F460);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t model_object = arg<uint32_t>(ctx, 2);
    // While the cutscene id is negative no actor does anything, and its state is not touched.
    if (read_s16(rdram, cutscene_id_value) < 0) {
        set_result(ctx, 1);
        return;
    }
    const uint32_t s = state_of(rdram, actor);
    const auto [u, dt] = time_step(rdram, rate);

    if (read_s16(rdram, s + st::start_delay) < 0) {
        const uint8_t buttons = read_u8(rdram, s + st::start_buttons);
        // Translates the three option bits into the N64 button bits for A, B and START: 5 gives
        // 0x9000. With no option set the mask is 0 and no button starts the actor.
        const uint32_t mask = ((buttons & 1) != 0 ? 0x8000u : 0) | ((buttons & 2) != 0 ? 0x4000u : 0) |
                              ((buttons & 4) != 0 ? 0x1000u : 0);
        uint32_t pressed = 0;
        // The buttons of all four controllers are joined, so any player can start it.
        for (int32_t p = 0; p < 4; ++p) {
            pressed |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        }
        if ((pressed & mask) != 0) {
            // The delay is read again below, so with a delay of 1 the actor starts on this same
            // frame.
            write_s16(rdram, s + st::start_delay, 1);
        }
    }
    bool running = false;
    const int16_t delay = read_s16(rdram, s + st::start_delay);
    if (delay >= 0 && read_u8(rdram, s + st::started) == 0) {
        // A delay of 5 at 2 ticks a frame goes 3, 1, -1 and starts the actor on the third frame.
        const int16_t left = static_cast<int16_t>(delay - u);
        write_s16(rdram, s + st::start_delay, left);
        if (left <= 0) {
            write_u8(rdram, s + st::started, 1);
            const uint32_t start_entry = entry_of(rdram, read_u32(rdram, s + st::start_node));
            // The start node is moved to its camera or racer first, before its settings are
            // applied and before the window below reads its position.
            recomp::call(func_80021104, rdram, ctx, actor, s, start_entry);
            // What is left may be negative, which would mean waiting for a button. Zero together
            // with the started flag is what marks a running actor.
            write_s16(rdram, s + st::start_delay, 0);
            recomp::call(func_8002125C, rdram, ctx, actor, start_entry, s, -1);
            // Read once more, because the settings of the first node can begin another cutscene.
            // The actor goes on only if its delay is still 0.
            running = read_s16(rdram, s + st::start_delay) == 0;
        }
    } else {
        running = delay == 0 && read_u8(rdram, s + st::started) != 0;
    }
    if (!running) {
        if (read_s8(rdram, s + st::hide_when_idle) == 0) {
            set_result(ctx, 0);
            return;
        }
        set_hidden(rdram, actor, true);
        // Starting from 0 lets the actor fade in when it does run.
        write_u8(rdram, s + st::opacity, 0);
        set_result(ctx, 1);
        return;
    }

    // Has to come before apply_opacity and the end-of-path handling, both of which may hide the
    // actor again this frame.
    set_hidden(rdram, actor, false);
    apply_music_and_sound(rdram, ctx, s);
    apply_opacity(rdram, actor, s, u);
    apply_transition(rdram, ctx, s);
    const uint8_t rotation = read_u8(rdram, s + st::rotation_mode);
    if (rotation == 1) {
        spin(rdram, actor, s, dt);
    }
    animate_model(rdram, actor, s, model_object, dt);

    const auto end_of_path = [&] { set_result(ctx, recomp::call<int32_t>(func_800214E4, rdram, ctx, actor, u)); };
    if (static_cast<double>(read_f32(rdram, s + st::move_speed)) <= 0.0) {
        end_of_path();
        return;
    }
    const Range r = anim::sequence_range(rdram, read_s16(rdram, s + st::sequence));
    const int32_t segment = read_s16(rdram, s + st::segment);
    // The path is over when its sequence has no nodes, has a single one, or does not loop and its
    // last node is reached: with 4 nodes, at segment 3.
    if (r.first < 0 || r.count < 2 || (r.loop < 0 && segment >= r.count - 1)) {
        end_of_path();
        return;
    }
    // The actor moves once the timer is below 0, so even a wait of 0 costs one frame. A wait of 3
    // at 2 ticks goes 1, -1 and movement begins on the third frame. The freeze flag stops the
    // count but not the waiting.
    if (const int16_t wait = read_s16(rdram, s + st::wait_timer); wait >= 0) {
        if (read_u8(rdram, anim_wait_freeze) == 0) {
            write_s16(rdram, s + st::wait_timer, static_cast<int16_t>(wait - u));
        }
        set_result(ctx, 0);
        return;
    }

    const recomp::StackFrame frame(ctx, anim::window_size + 16);
    const uint32_t window = frame.address(), derivative = frame.address(anim::window_size);
    anim::build_window(rdram, ctx, window, r, segment, read_s8(rdram, s + st::camera_viewport));
    const bool linear = read_s8(rdram, s + st::linear_path) != 0;
    const auto arr = [window](anim::Quantity q) { return anim::window_array(window, q); };

    // The step is corrected by multiplication, so it needs a first value other than zero.
    if (read_f32(rdram, s + st::path_step) == 0.0f) {
        write_f32(rdram, s + st::path_step, read_f32(rdram, first_path_step));
    }
    float t = 0.0f;
    int32_t adv = 0;
    float d[3] = {};
    // Measured from where the actor really is and not from the curve at the old t, so any earlier
    // deviation is made good by the next move.
    const auto delta_to = [&](int32_t index, float at) {
        for (uint32_t c = 0; c < 3; ++c) {
            d[c] = spline(rdram, ctx, arr(static_cast<anim::Quantity>(c)), index, at, linear) -
                   read_f32(rdram, actor + tf::x_position + 4 * c);
        }
    };
    // The first pass tries the current step and rescales it so that the distance covered matches
    // the speed. The second starts from the same path_t with the new step. With dt 2, step 0.05
    // and a trial of length 20 the speed is 10, so for a wanted 8 the step becomes 0.04 and t
    // grows by 0.08.
    for (int32_t pass = 0; pass < 2; ++pass) {
        t = read_f32(rdram, s + st::path_t) + read_f32(rdram, s + st::path_step) * dt;
        adv = 0;
        // A step past 1 goes on in the next segment with the remainder: 1.05 becomes 0.05 there.
        // One node at most is passed per frame.
        if (1.0 <= static_cast<double>(t)) {
            adv = 1;
            t = static_cast<float>(static_cast<double>(t) - 1.0);
        }
        delta_to(adv, t);
        if (pass == 0) {
            const float len = recomp::call<float>(sqrtf_recomp, rdram, ctx, d[2] * d[2] + (d[1] * d[1] + d[0] * d[0]));
            const float v = len / dt;
            adv = 0;
            // If the trial does not move the actor, the step is kept and nothing is divided by
            // zero.
            if (v != 0.0f) {
                write_f32(rdram, s + st::path_step,
                          (read_f32(rdram, s + st::move_speed) / v) * read_f32(rdram, s + st::path_step));
            }
        }
    }
    // The scale follows the spline even on straight paths. It is freed of the node's header scale
    // and given the actor's: a node scale of 2 with header scales 0.5 and 0.25 ends as 1.
    write_f32(rdram, actor + tf::scale,
              recomp::call<float>(catmull_rom_interpolation, rdram, ctx, arr(anim::scale), adv, t) *
                  anim::inverse_header_scale(rdram, first_listed_node(rdram)) * header_scale(rdram, actor));
    // The step reaches the last node of a path that ends. The move is recomputed to the end of the
    // current segment, so the actor does not run on towards the made-up point behind it.
    if (adv == 1 && r.loop < 0 && r.count == segment + 2) {
        for (uint32_t c = 0; c < 3; ++c) {
            d[c] = recomp::call<float>(catmull_rom_interpolation, rdram, ctx, arr(static_cast<anim::Quantity>(c)), 0,
                                       1.0f) -
                   read_f32(rdram, actor + tf::x_position + 4 * c);
        }
    }
    // Velocity is the move per tick, taken before move_object is called.
    write_f32(rdram, actor + obj::x_velocity, d[0] / dt);
    write_f32(rdram, actor + obj::y_velocity, d[1] / dt);
    write_f32(rdram, actor + obj::z_velocity, d[2] / dt);
    recomp::call(move_object, rdram, ctx, actor, d[0], d[1], d[2]);

    // Rotation modes: 0 follows the angles of the nodes, 1 has already spun above, 2 faces along
    // the path, and 3 turns to another actor once the move is done.
    if (rotation == 0) {
        anim::unwrap_angles(rdram, window);
        for (const auto& [q, angle] :
             {std::pair{anim::angle_y, tf::y_rotation}, std::pair{anim::angle_x, tf::x_rotation},
              std::pair{anim::angle_z, tf::z_rotation}}) {
            // The cut to 16 bits undoes the unwrapping: 35536 is stored as -30000.
            write_s16(rdram, actor + angle,
                      static_cast<int16_t>(do_trunc_w_s(spline(rdram, ctx, arr(q), adv, t, linear))));
        }
    } else if (rotation == 2) {
        float slope[3];
        for (uint32_t c = 0; c < 3; ++c) {
            // The value returned is not needed, only the derivative left in the scratch word. All
            // three axes use that word, so it is read before the next call.
            recomp::call<float>(linear ? lerp_and_get_derivative : cubic_spline_interpolation, rdram, ctx,
                                arr(static_cast<anim::Quantity>(c)), adv, t, derivative);
            slope[c] = read_f32(rdram, derivative);
        }
        anim::face_along(rdram, ctx, actor, slope[0], slope[1], slope[2]);
    }

    // Stored only now, since both passes above had to start from the old value.
    write_f32(rdram, s + st::path_t, t);
    const auto wrapped = [&r](int32_t k) {
        return k >= r.count && r.loop >= 0 ? r.loop + (k - r.count) % (r.count - r.loop) : k;
    };
    const int32_t cur = wrapped(segment);
    float sp0 = node_speed(rdram, anim::path_node(rdram, r, cur));
    // A node with a negative speed takes over the one remembered from the nodes before it, and
    // others replace what is remembered.
    if (sp0 >= 0.0f) {
        write_f32(rdram, s + st::segment_speed, sp0);
    } else {
        sp0 = read_f32(rdram, s + st::segment_speed);
    }
    // Between nodes the speed changes evenly with t: from 4 to 8 at t 0.25 it is 5. On a frame
    // that crosses a node it is left alone, and the next frame works with the new pair.
    if (sp0 >= 0.0f && adv == 0) {
        const uint32_t next = anim::path_node(rdram, r, wrapped(cur + 1));
        const bool keeps = read_s8(rdram, entry_of(rdram, next) + node_entry::speed) < 0;
        const float sp1 = keeps ? sp0 : node_speed(rdram, next);
        write_f32(rdram, s + st::move_speed, (sp1 - sp0) * t + sp0);
    }
    if (adv == 1) {
        int32_t reached = segment + 1;
        if (r.loop >= 0) {
            // On a loop the segment may equal the count, which stands for the loop node reached
            // from the last one. With 5 nodes looping to 2 it runs 4, 5, 3, 4, 5. Using 5 and not
            // 2 puts the last node, and not node 1, before it in the window, so the curve stays
            // smooth across the join.
            if (reached > r.count) {
                reached = r.loop + 1;
            }
            write_s16(rdram, s + st::segment, static_cast<int16_t>(reached));
            recomp::call(func_8002125C, rdram, ctx, actor, entry_of(rdram, reached_node(rdram, r, reached)), s,
                         r.first);
        } else if (reached >= r.count) {
            write_s16(rdram, s + st::segment, static_cast<int16_t>(r.count - 1));
        } else {
            // If this is the last node, its settings are applied here and the next frame goes to
            // the end-of-path handling.
            write_s16(rdram, s + st::segment, static_cast<int16_t>(reached));
            recomp::call(func_8002125C, rdram, ctx, actor, entry_of(rdram, reached_node(rdram, r, reached)), s, -1);
        }
    }
    // Done after the move, so that the direction is taken from the new position.
    if (rotation == 3) {
        anim::face_actor(rdram, ctx, actor, read_s8(rdram, s + st::face_sequence));
    }
    // The signed byte is widened to a full word, so a set top bit fills the upper bits too.
    recomp::write_s32(rdram, actor + obj::particle_flags, read_s8(rdram, s + st::emitter_flags));
    recomp::call(obj_spawn_particle, rdram, ctx, actor, u);
    set_result(ctx, 0);
}

// (actor, state, start entry): places the start node when the actor starts.
RECOMP_FUNC void func_80021104(uint8_t* rdram, recomp_context* ctx) {
    // Moves the node and not the actor. The window reads node positions, so the path then begins
    // at the camera or racer while the rest of it stays where it was placed.
    const recomp::GameFunction tracked("func_80021104", game::vram::func_80021104);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const uint32_t s = arg<uint32_t>(ctx, 1);
    const uint32_t e = arg<uint32_t>(ctx, 2);
    const uint32_t n = read_u32(rdram, s + st::start_node);
    // Cutscene cameras are numbered in the order in which they start.
    if (behaviour_of(rdram, actor) == cutscene_camera_behaviour) {
        const int8_t counter = read_s8(rdram, anim_camera_counter);
        write_s8(rdram, s + st::camera_index, counter);
        write_s8(rdram, anim_camera_counter, static_cast<int8_t>(counter + 1));
    }
    const int8_t anchor = read_s8(rdram, e + node_entry::anchor);
    if (anchor == 18) {
        recomp::call(set_active_camera, rdram, ctx, static_cast<int32_t>(read_s8(rdram, s + st::camera_viewport)));
        const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx);
        copy_words(rdram, n + tf::x_position, camera + cam::x, 3);
        // Camera angles run the other way from object angles, and y is half a turn off: a yaw of
        // 0x1000 becomes 0x7000. Roll is taken over unchanged.
        write_s16(rdram, n + tf::y_rotation, static_cast<int16_t>(0x8000 - read_s16(rdram, camera + cam::yaw)));
        write_s16(rdram, n + tf::x_rotation, static_cast<int16_t>(-read_s16(rdram, camera + cam::pitch)));
        write_s16(rdram, n + tf::z_rotation, read_s16(rdram, camera + cam::roll));
    } else if (anchor >= 10 && anchor <= 17) {
        // Anchors 10 to 17 stand for racers 0 to 7. If that racer does not exist, the node stays
        // where it was placed.
        const uint32_t racer = racer_at(rdram, racers_by_slot, anchor - 10);
        if (racer != 0) {
            copy_words(rdram, n + tf::x_position, racer + tf::x_position, 3);
            for (const uint32_t angle : {tf::y_rotation, tf::x_rotation, tf::z_rotation}) {
                write_s16(rdram, n + angle, read_s16(rdram, racer + angle));
            }
        }
    }
}

// (actor, entry, state, -): the settings of a node the actor reaches.
RECOMP_FUNC void func_8002125C(uint8_t* rdram, recomp_context* ctx) {
    // Loads the settings into the state, and the apply functions carry them out. Those run early
    // in the frame, so the effects of a node reached while moving appear on the next frame and
    // those of the start node on the same one.
    const recomp::GameFunction tracked("func_8002125C", game::vram::func_8002125C);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const uint32_t e = arg<uint32_t>(ctx, 1);
    const uint32_t s = arg<uint32_t>(ctx, 2);
    if (const int8_t a = read_s8(rdram, e + node_entry::anim); a >= 0) {
        // The frame is set only when the animation changes, so one shared by several nodes runs on
        // without a jump. The comparison has to come before the new index is written.
        if (read_s8(rdram, actor + obj::animation_index) != a) {
            write_s16(rdram, actor + obj::animation_frame, read_u8(rdram, e + node_entry::anim_frame));
        }
        write_s8(rdram, actor + obj::animation_index, a);
        write_f32(rdram, s + st::anim_rate, static_cast<float>(read_s8(rdram, e + node_entry::anim_speed)));
        write_u8(rdram, s + st::anim_mode, read_u8(rdram, e + node_entry::anim_mode));
    }
    if (const int8_t emitters = read_s8(rdram, e + node_entry::emitters); emitters >= 0) {
        write_s8(rdram, s + st::emitter_flags, emitters);
    }
    write_s16(rdram, s + st::wait_timer,
              static_cast<int16_t>(normalised(rdram, ctx, read_s16(rdram, e + node_entry::wait))));
    // These are overwritten at each node reached, with no value that means keep, unlike the
    // animation and the emitter flags above.
    for (const auto& [to, from] :
         {std::pair{st::linear_path, node_entry::linear}, std::pair{st::hide_when_idle, node_entry::hide},
          std::pair{st::music_id, node_entry::music}, std::pair{st::music_fade_rate, node_entry::music_fade},
          std::pair{st::sound_id, node_entry::sound}, std::pair{st::transition_kind, node_entry::transition},
          std::pair{st::colour_index, node_entry::colour}, std::pair{st::fade_flags, node_entry::fade},
          std::pair{st::transition_time, node_entry::transition_time}}) {
        write_u8(rdram, s + to, read_u8(rdram, e + from));
    }
    // Here 255 stands for no text, so text 0 can be shown.
    if (const uint8_t text = read_u8(rdram, e + node_entry::text); text != 255) {
        recomp::call(set_current_text, rdram, ctx, static_cast<int32_t>(text));
    }
    if (const int8_t next = read_s8(rdram, e + node_entry::next_cutscene); next >= 0) {
        recomp::call(func_8001E45C, rdram, ctx, static_cast<int32_t>(next));
        // Switching to another cutscene ends the work on this node: its trigger and its event are
        // not looked at.
        return;
    }
    if (const int8_t trigger = read_s8(rdram, e + node_entry::trigger_sequence); trigger >= 0) {
        recomp::call(func_80021400, rdram, ctx, static_cast<int32_t>(trigger));
    }
    // Only the sign of the event byte matters. The low bit of anim_event_select picks which of two
    // counters goes up.
    if (read_s8(rdram, e + node_entry::event) >= 0) {
        const uint32_t count = anim_event_counts + static_cast<uint32_t>(read_s8(rdram, anim_event_select) & 1);
        write_s8(rdram, count, static_cast<int8_t>(read_s8(rdram, count) + 1));
    }
}

// (actor, rate) -> 0 while waiting at the end, 1 on a restart, or hide_when_idle when
// holding for ever.
RECOMP_FUNC void func_800214E4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800214E4", game::vram::func_800214E4);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t u = arg<int32_t>(ctx, 1);
    const uint32_t s = state_of(rdram, actor);
    const int8_t hide = read_s8(rdram, s + st::hide_when_idle);
    if (hide != 0) {
        set_hidden(rdram, actor, true);
    }
    int32_t w = read_s16(rdram, s + st::wait_timer);
    // This value means holding for ever. The actor stays in place and is reported as inactive only
    // if it is one that hides.
    if (w == -1) {
        set_result(ctx, static_cast<int32_t>(hide));
        return;
    }
    // Other negative values are not counted and lead straight to the restart.
    if (w >= 0) {
        w = static_cast<int16_t>(w - u);
        if (w == -1) {
            w = -2; // a finished wait never becomes the hold-for-ever value
        }
        write_s16(rdram, s + st::wait_timer, static_cast<int16_t>(w));
    }
    if (w > 0) {
        set_result(ctx, 0);
        return;
    }
    // The actor is hidden, then set up from its first node again, so its start delay runs anew
    // before it is seen. If the sequence has no nodes it is only hidden.
    set_hidden(rdram, actor, true);
    if (const uint32_t n = anim::first_node_of(rdram, read_s16(rdram, s + st::sequence)); n != 0) {
        recomp::call(obj_init_animobject, rdram, ctx, n, actor);
    }
    set_result(ctx, 1);
}

// (sequence id): starts the waiting actor of that sequence.
RECOMP_FUNC void func_80021400(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80021400", game::vram::func_80021400);
    // Both ids are compared by their low byte, so a negative id passed as a signed byte or as a
    // full word finds the same node.
    const uint32_t q = arg<uint32_t>(ctx, 0) & 0xFF;
    const int32_t count = read_s16(rdram, anim_node_count);
    const uint32_t nodes = read_u32(rdram, anim_node_list);
    int32_t i = 0;
    for (; i < count; ++i) {
        const uint32_t n = read_u32(rdram, nodes + 4 * static_cast<uint32_t>(i));
        if ((read_u32(rdram, n + node::path_id) & 0xFF) != q) {
            continue;
        }
        const uint32_t actor = read_u32(rdram, n + node::actor);
        if (actor != 0) {
            const uint32_t s = state_of(rdram, actor);
            // An actor that is already counting down or running is left alone.
            if (read_s16(rdram, s + st::start_delay) < 0) {
                write_s16(rdram, s + st::start_delay, 1);
            }
        }
        // The first node of the sequence settles it, even if it has no actor or one that is not
        // waiting. The result is its place in the list, or the count when the id was not found.
        break;
    }
    set_result(ctx, i);
}
