// The working state of the ground-effect generator for the object being projected:
// its square and height window, the pieces of track (or water) found under it as
// polygons over inner vertices and shared edge points, and the shade-class tracking.
// Shared by the projection and the output of one shadow_generate call; the game
// thread alone uses it. Every list has fixed room: what would not fit is dropped.
#pragma once

#include <array>
#include <cstdint>

#include "track_internal.h"

namespace game::ground {

constexpr int32_t inner_capacity = 32;
constexpr int32_t polygon_capacity = 32;
constexpr int32_t edge_cache_capacity = 32;
constexpr int32_t clip_edges = 4;
constexpr int32_t max_corners = 7;
constexpr int32_t wave_plane_capacity = 128;

// A ShadowClipVertex as the clipper reads and writes it in console memory.
namespace clip_vertex {
constexpr uint32_t x = 0x0, y = 0x4, z = 0x8, tag = 0xE;
constexpr uint32_t size = 16;
constexpr uint32_t array_entries = 8;
} // namespace clip_vertex

// The clip polygon: (f32 x, f32 z) per point.
constexpr uint32_t clip_point_size = 8;

struct InnerVertex {
    float x = 0, y = 0, z = 0;
    track::Plane plane{};
};

struct EdgePoint {
    float x = 0, y = 0, z = 0;
    track::Plane plane{};
    float ax = 0, az = 0, bx = 0, bz = 0; // the crossing triangle edge
};

struct Polygon {
    uint8_t n = 0;
    uint8_t mask = 0; // bit k: corner k is an edge point
    std::array<uint8_t, max_corners> corners{};
    int16_t shade_class = 0;
};

struct State {
    uint32_t object = 0;
    uint32_t texture = 0;
    float lift = 0;
    int16_t window_low = 0, window_high = 0;
    int16_t ground_height = -32768;
    float half_x = 0, half_z = 0;
    float area = 0;
    int32_t last_class = -1, uniform_class = -1;
    float fade_start = 0, fade_span = 0;
    track::Plane plane{}; // of the triangle being clipped
    int32_t wave_plane_count = 0;

    std::array<InnerVertex, inner_capacity> inner{};
    int32_t inner_count = 0;
    std::array<std::array<EdgePoint, edge_cache_capacity>, clip_edges> edges{};
    std::array<int32_t, clip_edges> edge_count{};
    std::array<Polygon, polygon_capacity> polygons{};
    int32_t polygon_count = 0;

    // Empties the polygon list, the inner-vertex pool and the edge-point caches.
    void clear_pieces() {
        inner_count = 0;
        polygon_count = 0;
        edge_count.fill(0);
    }
    // The x and z of a polygon's corner k.
    std::pair<float, float> corner_xz(const Polygon& p, int32_t k) const {
        const uint8_t c = p.corners[static_cast<size_t>(k)];
        if ((p.mask & (1u << k)) != 0) {
            const EdgePoint& e = edges[c / edge_cache_capacity][c % edge_cache_capacity];
            return {e.x, e.z};
        }
        return {inner[c].x, inner[c].z};
    }
};

State& state();

// The height of a plane at (x, z): -(x * nx + z * nz + d) / ny, in that order.
inline float plane_height(const track::Plane& p, float x, float z) { return -((x * p.nx + z * p.nz) + p.d) / p.ny; }

} // namespace game::ground
