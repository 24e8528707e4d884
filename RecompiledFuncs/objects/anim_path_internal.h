// What the cut-scene path playback and the path set-up share: a sequence's range in
// the node list, its looping, the five-point control window of a segment and the
// orientation rules, on the node list of the current cut-scene.
#pragma once

#include <cstdint>

#include "object_internal.h"

namespace game::objects::anim {

// The nodes of one path in the node list: `count` from index `first`, and the order
// index a looping path continues with after its last node (-1: the path ends).
struct Range {
    int32_t first = -1;
    int32_t count = 0;
    int32_t loop = -1;
};
Range sequence_range(const uint8_t* rdram, int32_t sequence);

// The node object at path position k; positions past the end of a looping path wrap
// onto loop .. count - 1, so the window never reads past its own path.
uint32_t path_node(const uint8_t* rdram, const Range& r, int32_t k);

// The control window of segment s: path positions s - 1 .. s + 3, one array of five
// f32 per quantity, in console memory for the spline routines.
enum Quantity : uint32_t { x, y, z, angle_y, angle_x, angle_z, scale, quantities };
constexpr uint32_t window_size = 4 * 5 * quantities;
inline uint32_t window_array(uint32_t window, Quantity q) { return window + 20 * q; }
void build_window(uint8_t* rdram, recomp_context* ctx, uint32_t window, const Range& r, int32_t segment,
                  int8_t camera_viewport);

// Brings the three angle arrays onto one unbroken run (steps of more than half a turn
// between neighbours are taken the short way).
void unwrap_angles(uint8_t* rdram, uint32_t window);

// The first node of the list with this path id, 0 when none.
uint32_t first_node_of(const uint8_t* rdram, int32_t sequence);

// 1 / the node's header scale, rounded to f32; a scale of 0 counts as 1.0.
float inverse_header_scale(const uint8_t* rdram, uint32_t node_object);

// Turns the actor towards the actor of the sequence `face_sequence` when there is one.
void face_actor(uint8_t* rdram, recomp_context* ctx, uint32_t actor, int32_t face_sequence);

// Turns the actor along the direction (dx, dy, dz) of its path.
void face_along(uint8_t* rdram, recomp_context* ctx, uint32_t actor, float dx, float dy, float dz);

// (s16) trunc of the spline (or the line) of `array` from element `index` at t.
float path_value(uint8_t* rdram, recomp_context* ctx, uint32_t array, int32_t index, float t, bool linear);

} // namespace game::objects::anim
