// Synthetic level models for the track tests: a LevelModel image as the game image
// stores it (offsets relative to the model, big-endian), built from textures and
// segments of triangle batches, with the offsets of every record so a test can
// damage one field; and a fixture that stores models in the ROM's sections 26 and 27
// beside a few textures, brings the assets and the texture cache up, places the
// collision thresholds and records the minimap set-up instead of running it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"
#include "test_support/rdram_fixture.h"
#include "test_support/texture_assets.h"

namespace test_support {

struct LevelVertex {
    int16_t x = 0, y = 0, z = 0;
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

struct LevelTriangle {
    std::array<uint8_t, 3> vertices{}; // relative to the batch's first vertex
    uint8_t flags = 0;
};

struct LevelBatch {
    std::vector<LevelVertex> vertices;
    std::vector<LevelTriangle> triangles;
    uint8_t texture = 255;
    uint32_t flags = 0;
};

struct LevelSegmentBox {
    int16_t x1, y1, z1, x2, y2, z2;
};

struct LevelSegmentPlan {
    std::vector<LevelBatch> batches;
    // Default: the least and greatest corners of the segment's vertices.
    std::optional<LevelSegmentBox> box;
    // Default facets: word 0 the running face-plane number, each edge entry the
    // triangle (segment-wide number) that shares the edge's two corners, else word 0.
    std::optional<std::vector<std::array<uint16_t, 4>>> facets;
    uint8_t water_waves = 0;
    // Batches drawn in the opaque pass, the first ones (default: every batch).
    std::optional<uint8_t> opaque_batches;
};

struct LevelTexturePlan {
    uint32_t id = 0;
    int8_t surface = 0;
};

// Where the records of a built image lie (offsets from the model's start).
struct LevelModelLayout {
    uint32_t textures = 0, segments = 0, boxes = 0, visibility = 0, bsp = 0, size = 0;
    struct Segment {
        uint32_t record = 0, vertices = 0, triangles = 0, batches = 0, facets = 0;
    };
    std::vector<Segment> segment;
    uint32_t segment_record(size_t i) const { return segments + game::records::level_segment::size * uint32_t(i); }
    uint32_t batch(size_t s, size_t b) const {
        return segment[s].batches + game::records::triangle_batch::size * uint32_t(b);
    }
    uint32_t facet(size_t s, size_t t) const {
        return segment[s].facets + game::records::collision_facet::size * uint32_t(t);
    }
    uint32_t bsp_node(size_t n) const { return bsp + game::records::bsp_node::size * uint32_t(n); }
};

struct LevelModelPlan {
    std::vector<LevelTexturePlan> textures;
    std::vector<LevelSegmentPlan> segments;
    uint32_t minimap_sprite = 0;
    uint32_t minimap_colour = 0;
};

// The stored image; the BSP tree is a chain splitting off one segment per node
// along x, and every visibility row sees every segment.
Bytes build_level_model(const LevelModelPlan& plan, LevelModelLayout* layout = nullptr);

// Big-endian patching of a built image.
void put_u8(Bytes& image, uint32_t offset, uint8_t value);
void put_u16(Bytes& image, uint32_t offset, uint16_t value);
void put_u32(Bytes& image, uint32_t offset, uint32_t value);

// A flat square batch of side `size` at height y with corner (x, z), two triangles
// wound so that the face normal points up (+y).
LevelBatch floor_batch(int16_t x, int16_t z, int16_t size, int16_t y, uint8_t texture = 255, uint32_t flags = 0);

// The f32 thresholds of the track collision, as the game's read-only data holds them.
// The defaults leave a hundredth of a unit of slack, so rounding after a correction
// does not count as a new hit.
struct CollisionThresholds {
    float cross_new = -0.01f;
    float cross_old = -1.0f;
    float walkable = 0.5f;
    float steep = 0.3f;
    float push_out = -0.01f;
};
void write_collision_thresholds(uint8_t* rdram, const CollisionThresholds& thresholds);

// The textures of a test level: 3D textures 0 to 3, 8 + index texels wide.
constexpr uint8_t level_texture_count = 4;
TextureRomPlan level_textures();

// Makes a ROM of these compressed entries in sections 26 and 27 and the level
// textures the runtime's ROM, brings the assets and the texture cache up, writes the
// thresholds and runs generate_track(index).
void load_track(uint8_t* rdram, recomp_context* ctx, const std::vector<Bytes>& entries, int32_t index,
                const CollisionThresholds& thresholds = {});

// Rolling ground: side x side segments of cells x cells square cells 16 units wide,
// vertex heights from the seed (slopes from flat to steep), surface 0 throughout.
LevelModelPlan terrain_level(uint32_t seed, int side, int cells);

// Fills a candidate list with every facet of the loaded model that gathering in this
// mode could take (segment markers included), without the segment search, the grid
// masks or the list's limits. Returns the entry count.
int32_t brute_force_candidates(uint8_t* rdram, uint32_t list, uint32_t surfaces, int32_t mode);

// Four spheres of radius 1-6 about a random place of a terrain_level of the given
// side: each starts 5-30 units above height 0 and moves down to between 30 below and
// 5 above it and up to 10 units sideways, as a racer's wheels would. Writes the old
// and new positions (12 bytes each) and the radii at these addresses.
void write_random_sphere_moves(uint8_t* rdram, std::mt19937& rng, int side, int cells, uint32_t olds, uint32_t news,
                               uint32_t radii);

// Console memory with the pool, the asset DMA, the inflate tables, the texture cache
// and the collision thresholds in place, and minimap_init recorded instead of run
// (wrapped at link time).
class TrackTest : public RdramTest {
public:
    // True while a TrackTest runs.
    static inline bool faking_minimap_init = false;

protected:
    TrackTest();
    ~TrackTest() override;

    // Builds the model, stores it as the ROM's only model and runs generate_track(0).
    uint32_t load(const LevelModelPlan& plan);
    // Stores these models (images, compressed here) and runs generate_track(index).
    uint32_t load_models(const std::vector<Bytes>& images, int32_t index);
    // Stores these compressed entries as they are, and runs generate_track(index).
    uint32_t load_entries(const std::vector<Bytes>& entries, int32_t index);

    uint32_t model() const { return recomp::read_u32(rdram(), game::data::current_level_model); }
    uint32_t segment(int32_t i) const {
        return recomp::read_u32(rdram(), model() + game::records::level_model::segments) +
               game::records::level_segment::size * static_cast<uint32_t>(i);
    }

    game_test::CallLog log_;
};

} // namespace test_support
