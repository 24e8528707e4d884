// The model cache (sharing, slots, refused models, instance kinds), vertex normals,
// collision planes and neighbours, and vertex animation, on models loaded from a
// synthetic ROM.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/model_assets.h"
#include "test_support/rdram_fixture.h"
#include "test_support/rom_data.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace om = game::records::object_model;
namespace mi = game::records::model_instance;
namespace obj = game::records::object;
namespace oh = game::records::object_header;
namespace ma = game::records::model_animation;

// A colour of the tests' own for texture blocks, so that blocks(texture_tag) counts textures apart
// from the model and instance blocks.
constexpr uint32_t texture_tag = 0x12345600;
using Vec = std::array<int32_t, 3>;

// Two triangles meeting at a right angle along the y axis: A in z = 0 facing +z, B
// in x = 0 facing +x; B's records of the shared vertices come apart from A's by
// `gap` along y.
ModelPlan folded(uint8_t group_a, uint8_t group_b, int16_t gap = 0) {
    // Both triangles use indices 0 to 2 because a triangle's vertices count from its batch's first
    // vertex: with batch 1 starting at vertex 3, its {0, 1, 2} means 3, 4, 5. Vertices 3 and 4
    // repeat the positions of 0 and 2 when `gap` is 0. Texture 0xFF means none, so these batches
    // pass with an empty texture list.
    ModelPlan plan;
    plan.vertices = {{0, 0, 0},  {100, 0, 0}, {0, 100, 0}, {0, gap, 0}, {0, static_cast<int16_t>(100 + gap), 0},
                     {0, 0, 100}};
    plan.triangles = {{0, 1, 2}, {0, 1, 2}};
    plan.batches = {{0xFF, 0, 0, group_a, 0}, {0xFF, 3, 1, group_b, 0}};
    return plan;
}

// Group 254 gives each triangle its own flat normals, so this model has normals by default. The
// batches keep texture 0xFF: listed textures are loaded with the model but no batch refers to
// them.
ModelPlan plain_model(std::vector<uint32_t> textures = {}, uint8_t group = 254) {
    ModelPlan plan = folded(group, group);
    plan.textures = std::move(textures);
    return plan;
}

// Brings up the game's model and texture code on a ROM built by the test, and reads the results
// straight from emulated memory. A test may call start() several times; each call begins again
// with an empty model cache, which the tables of cases rely on.
class ModelTest : public RdramTest {
protected:
    void start(const ModelRomPlan& models, const TextureRomPlan& textures = three_textures()) {
        bring_up_models(rdram(), ctx(), textures, models);
        call(set_texture_colour_tag, texture_tag);
    }
    static TextureRomPlan three_textures() {
        TextureRomPlan plan;
        // Texture ids 0 to 2 exist. Tests that need a texture which fails to load name an id past
        // these.
        for (int i = 0; i < 3; ++i) {
            plan.textures_3d.push_back(build_texture(TexturePlan{}));
        }
        return plan;
    }
    // Packs the models in order, so a model's id is its index here. Each gets first animation 0,
    // which means no animations. A test that wants some replaces first_animation with one entry
    // per model plus a closing one: model i owns the animations from entry i up to, but not
    // including, entry i + 1.
    static ModelRomPlan rom_of(const std::vector<ModelPlan>& models) {
        ModelRomPlan rom;
        for (const ModelPlan& m : models) {
            rom.models.push_back(build_model(m));
            rom.first_animation.push_back(0);
        }
        return rom;
    }
    uint32_t load(int32_t id, uint32_t flags = 0) { return call<uint32_t>(object_model_init, id, flags); }
    uint32_t model_of(uint32_t instance) const { return recomp::read_u32(rdram(), instance + mi::model); }
    // The free timer is set to 0 before counting, so that blocks released a moment ago are not
    // counted as still in use. This changes the pool's state, which is why the method is not
    // const.
    int32_t blocks(uint32_t tag) {
        call(mempool_free_timer, 0);
        return call<int32_t>(get_memory_colour_tag_count, tag);
    }
    // Model, animation, collision and instance blocks, and textures, still in the pool.
    int32_t model_blocks() { return blocks(model_colour_tag) + blocks(model_instance_colour_tag); }
    // Reads vertex normal k as three signed 16-bit parts, where 8192 stands for a length of 1. It
    // must not be used on a model whose normals pointer is 0.
    Vec normal(uint32_t model, uint32_t k) const {
        const uint32_t at = u32(model + om::normals) + om::normal_size * k;
        return {s16(at), s16(at + 2), s16(at + 4)};
    }
    // Cache entries are 8 bytes and begin with the model id; -1 marks an entry that holds no
    // model.
    int32_t cache_id(int32_t slot) const { return s32(u32(model_cache) + 8 * static_cast<uint32_t>(slot)); }
};

TEST_F(ModelTest, OneModelIsSharedByItsInstancesAndItsSlotReused) {
    start(rom_of({plain_model({0}), plain_model({1})}));
    const uint32_t first = load(0);
    const uint32_t second = load(0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    const uint32_t model = model_of(first);
    EXPECT_EQ(model_of(second), model);
    // The count follows the instances: two loads make 2, and the cache still uses a single slot.
    EXPECT_EQ(s16(model + om::ref_count), 2);
    EXPECT_EQ(s32(model_slots_used), 1);

    call(free_3d_model, first);
    EXPECT_EQ(s16(model + om::ref_count), 1);
    // Here 0 is the model's id, not an empty slot: one instance is left, so the entry must stay.
    EXPECT_EQ(cache_id(0), 0);
    call(free_3d_model, second);
    // The last release empties the entry, puts its slot on the free list and gives back the
    // model's texture along with its blocks.
    EXPECT_EQ(cache_id(0), -1);
    EXPECT_EQ(s32(model_free_count), 1);
    EXPECT_EQ(model_blocks(), 0);
    EXPECT_EQ(blocks(texture_tag), 0);

    const uint32_t other = load(1);
    ASSERT_NE(other, 0u);
    // Model 1 goes into the freed slot 0. The used count therefore stays at 1 while the free count
    // falls back from 1 to 0.
    EXPECT_EQ(cache_id(0), 1);
    EXPECT_EQ(s32(model_slots_used), 1);
    EXPECT_EQ(s32(model_free_count), 0);
    call(free_3d_model, 0u); // nothing to give back

    // An id past the models loads model 0.
    const uint32_t past = load(7);
    ASSERT_NE(past, 0u);
    // Slot 0 now holds model 1, so model 0 has to be loaded afresh into slot 1.
    EXPECT_EQ(cache_id(1), 0);
}

TEST_F(ModelTest, RefusedModelsLeaveNothingBehind) {
    struct Case {
        const char* name;
        ModelPlan plan;
    };
    std::vector<Case> cases;
    {
        // A batch's texture is an index into the model's own list, not a texture id, so the list
        // is made five long by repeating the three ids that exist.
        ModelPlan p = plain_model({0, 1, 2, 0, 1});
        p.batches[1].texture = 5; // five textures: 0 to 4
        cases.push_back({"batch texture past the list", p});
    }
    { cases.push_back({"texture that does not load", plain_model({0, 9})}); }
    {
        ModelPlan p = plain_model();
        p.triangles[1].v2 = 3; // batch 1 holds vertices 3 to 5: 3 + 3 is past the model's 6
        cases.push_back({"triangle vertex past the count", p});
    }
    {
        ModelPlan p = plain_model();
        // The model has 6 vertices, so a batch that starts at 7 begins beyond the end of the
        // array.
        p.batches[1].first_vertex = 7;
        cases.push_back({"batch range past the vertices", p});
    }
    {
        ModelPlan p = plain_model();
        p.triangle_count = 40; // the array would run past the block
        cases.push_back({"array past the block", p});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(rom_of({c.plan}));
        // Counted after start() and before the load, so the comparison below sees only what the
        // refused load itself left. In the case with textures 0 and 9, texture 0 can be loaded,
        // and must not remain when 9 fails.
        const int32_t textures_before = blocks(texture_tag);
        EXPECT_EQ(load(0), 0u);
        EXPECT_EQ(s32(model_slots_used), 0);
        EXPECT_EQ(model_blocks(), 0);
        EXPECT_EQ(blocks(texture_tag), textures_before);
        EXPECT_EQ(blocks(model_normals_colour_tag), 0);
    }
}

TEST_F(ModelTest, CompressedBytesLongerThanTheRoomAreRefused) {
    // A stored entry that claims 8 bytes but brings 300.
    Bytes entry(305, 0);
    // The size word is stored low byte first. The other three bytes are 0, so it reads as 8.
    entry[0] = 8;
    GameRomBuilder rom;
    add_texture_sections(rom, three_textures());
    ModelRomPlan models = rom_of({plain_model()});
    add_model_sections(rom, models);
    // Replaces the model section just built from a valid model with the hand-made entry. It has to
    // come after add_model_sections and before install.
    rom.offset_table(model_section_table, model_section_data, {entry});
    rom.install();
    // These steps are written out because start() builds its ROM from a plan, which cannot hold
    // raw stored bytes. Textures are set up before the model pools.
    bring_up_assets(rdram(), ctx());
    call(tex_init_textures);
    call(mempool_free_timer, 0);
    call(allocate_object_model_pools);
    EXPECT_EQ(load(0), 0u);
    EXPECT_EQ(s32(model_slots_used), 0);
    EXPECT_EQ(model_blocks(), 0);
}

TEST_F(ModelTest, AFullCacheRefusesNewModelsButSharesCachedOnes) {
    start(rom_of({plain_model(), plain_model()}));
    ASSERT_NE(load(0), 0u);
    // Makes the cache look full without loading 69 models: slot 0 really holds model 0, slots 1 to
    // 68 get id -1 so that no search matches them, and the used count is raised to 69. The free
    // list stays empty, so there is no slot to reuse.
    for (uint32_t slot = 1; slot < 69; ++slot) {
        recomp::write_s32(rdram(), u32(model_cache) + 8 * slot, -1);
    }
    recomp::write_s32(rdram(), model_slots_used, 69);
    const int32_t before = model_blocks();
    EXPECT_EQ(load(1), 0u);
    EXPECT_EQ(s32(model_slots_used), 69);
    EXPECT_EQ(model_blocks(), before);
    // A cached model needs no new slot, so sharing still works when the cache is full.
    EXPECT_NE(load(0), 0u);
}

TEST_F(ModelTest, InstanceKindsFollowTheFlagsAndWhatTheModelHas) {
    ModelPlan animated = plain_model();
    animated.animated_count = 1;
    // The map has one entry per model vertex: the number of the animated vertex that moves it, or
    // -1 if it stands still. Here only vertex 0 moves.
    animated.animated_map = {0, -1, -1, -1, -1, -1};
    ModelRomPlan rom = rom_of({plain_model(), plain_model({}, 255), animated});
    // Entries 0, 0, 0, 1 give models 0 and 1 no animations and model 2 the single animation 0.
    rom.first_animation = {0, 0, 0, 1};
    rom.animations = {build_animation(1, {Keyframe{}, Keyframe{}})};
    start(rom);
    struct Case {
        const char* name;
        int32_t model;
        uint32_t flags;
        uint8_t kind;
    };
    // Flag 1 asks for a copy of the vertices and flag 8 for animation; 9 asks for both. Animation
    // wins only if the model has some. Otherwise a copy is made if it was asked for and the model
    // has normals, and failing that the instance shares the model's vertices.
    for (const Case& c :
         {Case{"copy asked, normals", 0, 1, mi::kind_copy}, Case{"animation asked, none: copy", 0, 9, mi::kind_copy},
          Case{"animation asked, none, no copy", 0, 8, mi::kind_shared},
          Case{"copy asked, no normals", 1, 1, mi::kind_shared}, Case{"animation", 2, 8, mi::kind_animated}}) {
        SCOPED_TRACE(c.name);
        const uint32_t instance = load(c.model, c.flags);
        ASSERT_NE(instance, 0u);
        const uint32_t model = model_of(instance);
        EXPECT_EQ(u8(instance + mi::vertex_kind), c.kind);
        // A new instance shows no animation yet, whatever its kind.
        EXPECT_EQ(s16(instance + mi::animation), -1);
        const uint32_t b0 = u32(instance + mi::vertex_buffer_0), b1 = u32(instance + mi::vertex_buffer_1);
        switch (c.kind) {
        case mi::kind_shared:
            EXPECT_EQ(b0, u32(model + om::vertices));
            EXPECT_EQ(b1, b0);
            break;
        case mi::kind_copy:
            // The copy lies in the instance's own block, right behind the record. Both buffer
            // pointers lead to it, so there is only one set of vertices.
            EXPECT_EQ(b0, instance + mi::size);
            EXPECT_EQ(b1, b0);
            break;
        case mi::kind_animated:
            // Six vertices of 10 bytes make 60: buffer 0, then buffer 1, then the positions follow
            // one another. Two buffers let a new pose be written while the other stays whole.
            EXPECT_EQ(b1, b0 + 60);
            EXPECT_EQ(u32(instance + mi::positions), b1 + 60);
            break;
        }
        if (c.kind != mi::kind_shared) {
            // Vertex 5 is (0, 0, 100), so its z is found at 10 x 5 + 4. Checking the last vertex
            // through buffer 1 shows that the copy reached the end.
            EXPECT_EQ(s16(b1 + 10 * 5 + 4), 100); // the vertices are copied
            EXPECT_EQ(u8(b1 + 10 * 5 + 9), 0xFFu);
        }
    }
}

TEST_F(ModelTest, NormalsAreSharedWithinAGroupAtEqualPositions) {
    struct Case {
        const char* name;
        ModelPlan plan;
        std::vector<Vec> normals;
    };
    // The mean of +z and +x, made one unit long, has parts of 0.70710678. Times 8192 that is
    // 5792.6, stored as 5792 with the fraction dropped.
    constexpr Vec up{0, 0, 8192}, side{8192, 0, 0}, mean{5792, 0, 5792};
    ModelPlan reversed = folded(254, 254);
    // Swapping two corners turns the triangle over, so A faces -z.
    reversed.triangles[0] = {0, 2, 1};
    ModelPlan flagged = folded(255, 255);
    flagged.batches[0].flags = flagged.batches[1].flags = game::records::triangle_batch::flag_normals;
    // Only batch 1 gets normals here, and they are stored from index 0, not from its first vertex:
    // three normals in all, not six.
    ModelPlan half = folded(255, 254);
    ModelPlan one_batch = folded(0, 0);
    // With a single batch starting at vertex 0, the second triangle has to name vertices 3 to 5
    // itself.
    one_batch.batches.pop_back();
    one_batch.triangles[1] = {3, 4, 5};
    // Vertices 0 and 3 share a position, as do 2 and 4, so in a sharing group those four get the
    // mean while 1 and 5 keep their own face's normal. Group 254 shares nothing, even between
    // batches that both have it; groups 3 and 4 each share only within themselves.
    for (const Case& c :
         {Case{"group 0", folded(0, 0), {mean, up, mean, mean, mean, side}},
          Case{"one batch of group 0", one_batch, {mean, up, mean, mean, mean, side}},
          Case{"group 254", folded(254, 254), {up, up, up, side, side, side}},
          Case{"groups 3 and 4", folded(3, 4), {up, up, up, side, side, side}},
          Case{"reversed order", reversed, {{0, 0, -8192}, {0, 0, -8192}, {0, 0, -8192}, side, side, side}},
          Case{"group 255 with the flag", flagged, {mean, up, mean, mean, mean, side}},
          Case{"group 255 without it", half, {side, side, side}},
          Case{"apart by one unit", folded(0, 0, 1), {up, up, up, side, side, side}}}) {
        SCOPED_TRACE(c.name);
        start(rom_of({c.plan}));
        const uint32_t instance = load(0);
        ASSERT_NE(instance, 0u);
        const uint32_t model = model_of(instance);
        for (uint32_t k = 0; k < c.normals.size(); ++k) {
            EXPECT_EQ(normal(model, k), c.normals[k]) << k;
        }
        EXPECT_EQ(blocks(model_normals_colour_tag), 1); // only the normals stay
    }
    start(rom_of({folded(255, 255)}));
    const uint32_t instance = load(0);
    ASSERT_NE(instance, 0u);
    // When no batch asks for normals, none are stored and the pointer stays 0.
    EXPECT_EQ(u32(model_of(instance) + om::normals), 0u);
}

TEST_F(ModelTest, EdgePlanesLeanTowardsNeighboursWithinFourUnits) {
    struct Case {
        const char* name;
        int16_t gap;
        uint32_t b_flags;
        int32_t faces;
        bool neighbours;
    };
    // Edges match when their ends lie less than four units apart: 3 still counts and 4 does not. A
    // batch without collision adds no face and cannot be a neighbour either.
    for (const Case& c :
         {Case{"same positions", 0, 0, 2, true}, Case{"three apart", 3, 0, 2, true}, Case{"four apart", 4, 0, 2, false},
          Case{"B not collidable", 0, game::records::triangle_batch::flag_no_collision, 1, false}}) {
        SCOPED_TRACE(c.name);
        ModelPlan plan = folded(254, 254, c.gap);
        plan.batches[1].flags = c.b_flags;
        start(rom_of({plan}));
        const uint32_t model = model_of(load(0));
        call(model_init_collision, model);
        ASSERT_EQ(s16(model + om::face_count), c.faces);
        const uint32_t table = u32(model + om::collision_faces);
        const uint32_t planes = u32(model + om::collision_planes);
        ASSERT_NE(table, 0u);
        ASSERT_NE(planes, 0u);
        // A plane is four floats, 16 bytes: the normal's x, y and z, then the distance.
        EXPECT_EQ(f32(planes + 8), 1.0f); // A's face plane: z = 0
        EXPECT_EQ(f32(planes + 12), 0.0f);
        // The face planes come first and the edge planes after them, so A's edge k has plane
        // number faces + k: 2, 3, 4 with two faces, or 1, 2, 3 with one.
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(s16(table + 2 + 2 * k), c.faces + static_cast<int32_t>(k));
        }
        // A's edge 0 (x axis) has no neighbour: its plane faces -y.
        const uint32_t edge0 = planes + 16 * static_cast<uint32_t>(c.faces);
        EXPECT_EQ(f32(edge0 + 4), -1.0f);
        // A's edge 2 (y axis) leans half way towards B's face when B is its neighbour.
        const uint32_t edge2 = planes + 16 * static_cast<uint32_t>(c.faces + 2);
        if (c.neighbours) {
            // With B as neighbour the plane holds the y axis and the direction (1, 0, 1) midway
            // between the two faces, so its normal is (-1, 0, 1) divided by the square root of 2.
            // Without one it stands upright on A and faces -x.
            EXPECT_NEAR(f32(edge2), -0.70710677f, 1e-6f);
            EXPECT_NEAR(f32(edge2 + 8), 0.70710677f, 1e-6f);
        } else {
            EXPECT_EQ(f32(edge2), -1.0f);
            EXPECT_EQ(f32(edge2 + 8), 0.0f);
        }
        // A second call must keep the planes already built: same table, no further block.
        const int32_t before = blocks(model_colour_tag);
        call(model_init_collision, model);
        EXPECT_EQ(u32(model + om::collision_faces), table);
        EXPECT_EQ(blocks(model_colour_tag), before);
    }
}

// A model of three vertices of which 0 and 2 move (animated vertices 0 and 1).
constexpr uint32_t n = 2;
// Vertex 1 has no animated vertex, so it should still read (7, 8, 9) after each step.
constexpr std::array<int16_t, 3> rest[3] = {{100, 200, 300}, {7, 8, 9}, {-50, 0, 50}};

// The four header values all differ for h above 1, so reading them in the wrong order shows.
// `values` holds one x, y, z triple per animated vertex.
Keyframe keyframe(int16_t h, std::vector<std::array<int16_t, 3>> values) {
    return {{h, static_cast<int16_t>(-h), static_cast<int16_t>(2 * h), static_cast<int16_t>(h + 1)}, std::move(values)};
}

// Keyframe 0 is an offset from the model's rest positions; each later one is an offset from the
// keyframe before it. Keyframe k moves the first animated vertex by (k, -k, 2) and the second by
// (-3, k, k), with header values built from 10k, so each keyframe can be told apart and both signs
// occur.
std::vector<Keyframe> keyframes(uint32_t count) {
    std::vector<Keyframe> out{keyframe(0, {{1, 2, 3}, {-1, -2, -3}})};
    for (uint32_t k = 1; k < count; ++k) {
        const auto d = static_cast<int16_t>(k);
        out.push_back(keyframe(static_cast<int16_t>(10 * k), {{d, static_cast<int16_t>(-d), 2}, {-3, d, d}}));
    }
    return out;
}

// Group 255 without the flag means no normals, so only positions change as the model moves.
ModelPlan animated_model() {
    ModelPlan plan;
    plan.vertices = {rest[0], rest[1], rest[2]};
    plan.triangles = {{0, 1, 2}};
    plan.batches = {{0xFF, 0, 0, 255, 0}};
    plan.animated_count = n;
    plan.animated_map = {0, -1, 1};
    return plan;
}

// Adds a hand-written object to ModelTest, so that the animation step can be called as the game
// calls it: object to slots to instance to model.
class AnimationTest : public ModelTest {
protected:
    static constexpr uint32_t object = 0x80600000, header = 0x80600100, slots = 0x80600200;

    // Models 0 and 1 with these animations each, an object
    // whose header has two models and whose slots hold an animatable instance of each.
    void start_animated(const std::vector<Bytes>& animations) {
        // The animation list is stored twice so that each model has its own run of it. With two
        // animations the entries are 0, 2, 4: model 0 owns 0 and 1, model 1 owns 2 and 3.
        ModelRomPlan rom = rom_of({animated_model(), animated_model()});
        rom.animations = animations;
        rom.animations.insert(rom.animations.end(), animations.begin(), animations.end());
        const auto count = static_cast<int16_t>(animations.size());
        rom.first_animation = {0, count, static_cast<int16_t>(2 * count)};
        start(rom);
        recomp::write_u32(rdram(), object + obj::header, header);
        recomp::write_u32(rdram(), object + obj::models, slots);
        recomp::write_u8(rdram(), header + oh::model_count, 2);
        // Flag 8 is needed: only an instance made for animation has positions to step. The loads
        // must follow start(), which sets up the pools they draw from.
        recomp::write_u32(rdram(), slots, load(0, 8));
        recomp::write_u32(rdram(), slots + 4, load(1, 8));
    }
    uint32_t instance(uint32_t m = 0) const { return u32(slots + 4 * m); }
    // A frame holds the keyframe above its low four bits and the blend in sixteenths in them: 0x25
    // is keyframe 2, 5/16 of the way to 3. The step returns 1 when it wrote a new pose and 0 when
    // it left the instance alone.
    uint32_t animate(int32_t frame, int32_t animation = 0, int32_t model = 0) {
        recomp::write_s16(rdram(), object + obj::animation_frame, static_cast<int16_t>(frame));
        recomp::write_s8(rdram(), object + obj::animation_index, static_cast<int8_t>(animation));
        recomp::write_s8(rdram(), object + obj::model_index, static_cast<int8_t>(model));
        return call<uint32_t>(obj_animate_recomp, object);
    }
    // The toggle tells which of the two buffers was written last; reading the other would give the
    // previous pose.
    Vec written(uint32_t vertex, uint32_t m = 0) const {
        const uint32_t inst = instance(m);
        const uint32_t buffer = u32(inst + (u8(inst + mi::buffer_toggle) ? mi::vertex_buffer_1 : mi::vertex_buffer_0));
        return {s16(buffer + 10 * vertex), s16(buffer + 10 * vertex + 2), s16(buffer + 10 * vertex + 4)};
    }
    // Where vertex v (0 or 2) stands at keyframe f blended t/16 towards f + 1.
    static Vec expected(const std::vector<Keyframe>& keys, uint32_t v, uint32_t f, int32_t t) {
        // Adds up the offsets as the step should. For vertex 0 at keyframe 2 with t = 5, x is 100
        // + 1 + 1 + 2 + (3 x 5 >> 4) = 104 and y is 200 + 2 - 1 - 2 + (-15 >> 4) = 198, since the
        // shift rounds down and gives -1. Keyframe f + 1 must exist, even when t is 0.
        const uint32_t j = v == 0 ? 0 : 1;
        Vec out{};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            out[axis] = rest[v][axis] + keys[0].values[j][axis];
            for (uint32_t g = 1; g <= f; ++g) {
                out[axis] += keys[g].values[j][axis];
            }
            out[axis] += (keys[f + 1].values[j][axis] * t) >> 4;
        }
        return out;
    }
};

TEST_F(AnimationTest, StepsToTheKeyframeShownAndBlendsTowardsTheNext) {
    const auto keys = keyframes(4);
    start_animated({build_animation(n, keys)});
    const uint32_t inst = instance();
    ASSERT_EQ(u8(inst + mi::vertex_kind), mi::kind_animated);

    ASSERT_EQ(animate(0x25), 1u);
    // The toggle starts at 0 and changes with each pose written, so the first one goes to buffer
    // 1.
    EXPECT_EQ(u8(inst + mi::buffer_toggle), 1u);
    EXPECT_EQ(written(0), expected(keys, 0, 2, 5));
    EXPECT_EQ(written(2), expected(keys, 2, 2, 5));
    EXPECT_EQ(written(1), (Vec{7, 8, 9}));
    EXPECT_EQ(s16(inst + mi::keyframe), 2);
    // Header values: 20 + (30 - 20) x 5 / 16, and so on.
    const std::array<int32_t, 4> blended{20 + ((10 * 5) >> 4), -20 + ((-10 * 5) >> 4), 40 + ((20 * 5) >> 4),
                                         21 + ((10 * 5) >> 4)};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s16(inst + mi::header_values + 2 * i), blended[i]) << i;
    }

    EXPECT_EQ(animate(0x25), 0u); // shown already
    EXPECT_EQ(u8(inst + mi::buffer_toggle), 1u);

    ASSERT_EQ(animate(0x30), 1u); // keyframe 3 is past the last (2): starts over
    EXPECT_EQ(s16(inst + mi::frame), 0);
    EXPECT_EQ(s16(inst + mi::keyframe), 0);
    EXPECT_EQ(written(0), expected(keys, 0, 0, 0));
    // The instance already stands at keyframe 0, yet the step does not take -5 for the frame
    // shown: it writes the pose again.
    ASSERT_EQ(animate(-5), 1u); // negative frames too
    EXPECT_EQ(s16(inst + mi::keyframe), 0);
}

// Only the animatable kind has the positions the step writes through: an instance of
// an animated model made without asking for animation (flags 0, or the copy flag) is
// left as it is, however its object asks to be animated.
TEST_F(AnimationTest, InstancesOfOtherKindsAreLeftAlone) {
    start_animated({build_animation(n, keyframes(4))});
    for (const uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        const uint32_t inst = load(0, flags);
        ASSERT_NE(u8(inst + mi::vertex_kind), mi::kind_animated);
        ASSERT_EQ(u32(inst + mi::positions), 0u);
        // Puts the instance in the object's slot in place of the animatable one, so that animate()
        // reaches it.
        recomp::write_u32(rdram(), slots, inst);
        const Vec before = written(0);
        EXPECT_EQ(animate(0x25), 0u);
        EXPECT_EQ(s16(inst + mi::animation), -1);
        EXPECT_EQ(u8(inst + mi::buffer_toggle), 0u);
        EXPECT_EQ(written(0), before);
    }
}

TEST_F(AnimationTest, KeyframeHeadersAreReadFromOddBytes) {
    // One moving vertex: 15-byte keyframes, so keyframe 2's header starts on an odd byte.
    ModelPlan plan = animated_model();
    plan.animated_count = 1;
    plan.animated_map = {0, -1, -1};
    std::vector<Keyframe> keys = keyframes(4);
    for (Keyframe& k : keys) {
        // Keeps the values of the first animated vertex only, to match animated_count 1.
        k.values.resize(1);
    }
    ModelRomPlan rom = rom_of({plan});
    rom.animations = {build_animation(1, keys)};
    rom.first_animation = {0, 1};
    start(rom);
    recomp::write_u32(rdram(), object + obj::header, header);
    recomp::write_u32(rdram(), object + obj::models, slots);
    recomp::write_u8(rdram(), header + oh::model_count, 1);
    recomp::write_u32(rdram(), slots, load(0, 8));
    ASSERT_EQ(animate(0x28), 1u);
    // 0x28 is keyframe 2 with a blend of 8/16. The fourth value, 6 bytes further on, goes from 21
    // to 31 and so reads 26.
    EXPECT_EQ(s16(instance() + mi::header_values), 25); // 20 half way to 30
    EXPECT_EQ(s16(instance() + mi::header_values + 6), 26);
    EXPECT_EQ(written(0), expected(keys, 0, 2, 8));
}

TEST_F(AnimationTest, SteppingBackGivesWhatARebuildGives) {
    const auto keys = keyframes(6);
    start_animated({build_animation(n, keys), build_animation(n, keys)});
    ASSERT_EQ(animate(0x40), 1u);
    // Going from keyframe 4 back to 2 has to take off the offsets of 4 and 3 again; one left in or
    // taken twice would show against the sum in expected().
    ASSERT_EQ(animate(0x23), 1u);
    const Vec stepped = written(2);
    EXPECT_EQ(stepped, expected(keys, 2, 2, 3));
    // Animation 1 has the same keyframes, so the change forces a rebuild whose result must equal
    // the stepped one.
    ASSERT_EQ(animate(0x23, 1), 1u); // another animation: rebuilt from the base pose
    EXPECT_EQ(written(2), stepped);
}

TEST_F(AnimationTest, SelectionsAreKeptToWhatTheObjectHas) {
    const auto keys = keyframes(4);
    auto other = keyframes(4);
    // The two animations differ only in keyframe 1 of the second animated vertex, so the position
    // of model vertex 2 at keyframe 1 tells which one played.
    other[1].values[1] = {50, 50, 50};
    start_animated({build_animation(n, keys), build_animation(n, other)});
    ASSERT_EQ(animate(0x10, 5), 1u); // animation 5 of 2 plays 1
    EXPECT_EQ(s16(instance() + mi::animation), 1);
    EXPECT_EQ(written(2), expected(other, 2, 1, 0));
    ASSERT_EQ(animate(0x10, 0, -3), 1u); // model -3 plays model 0
    EXPECT_EQ(s16(instance() + mi::animation), 0);
    ASSERT_EQ(animate(0x10, 0, 9), 1u); // model 9 of 2 plays model 1
    // Instance 1 had no animation (-1) until now, so 0 shows that the step reached model 1.
    EXPECT_EQ(s16(instance(1) + mi::animation), 0);

    struct Case {
        const char* name;
        int32_t frame, animation, model;
        int32_t frame_after, animation_after, model_after;
        bool restarts;
    };
    // A frame past the end goes to 0 and restarts the instance; a negative one becomes 2 without a
    // restart. Animation and model are held between 0 and 1, as there are two of each.
    for (const Case& c :
         {Case{"in range", 0x15, 1, 1, 0x15, 1, 1, false}, Case{"past the ends", 0x7F, 4, 6, 0, 1, 1, true},
          Case{"negative", -1, -2, -1, 2, 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        recomp::write_s16(rdram(), object + obj::animation_frame, static_cast<int16_t>(c.frame));
        recomp::write_s8(rdram(), object + obj::animation_index, static_cast<int8_t>(c.animation));
        recomp::write_s8(rdram(), object + obj::model_index, static_cast<int8_t>(c.model));
        // 7 is not an animation this model has, so finding it afterwards shows the field was left
        // alone. A restart sets it to -1, the value of an instance that shows nothing yet.
        recomp::write_s16(rdram(), instance(c.model_after) + mi::animation, 7);
        call(func_80061C0C, object);
        EXPECT_EQ(s16(object + obj::animation_frame), c.frame_after);
        EXPECT_EQ(static_cast<int8_t>(u8(object + obj::animation_index)), c.animation_after);
        EXPECT_EQ(static_cast<int8_t>(u8(object + obj::model_index)), c.model_after);
        EXPECT_EQ(s16(instance(c.model_after) + mi::animation), c.restarts ? -1 : 7);
    }
}

TEST_F(AnimationTest, TheRangeLimitsHowManyAnimationsLoad) {
    std::vector<Bytes> twelve(12, build_animation(n, keyframes(2)));
    // A range of 7 loads the first 7 of 12. Both 0 and a range above the number there are load all
    // 12.
    for (const auto& [range, count] : {std::pair{7, 7}, {0, 12}, {20, 12}}) {
        SCOPED_TRACE(range);
        ModelRomPlan rom = rom_of({animated_model()});
        rom.animations = twelve;
        rom.first_animation = {0, 12};
        start(rom);
        // Has to come before the load, because the limit is applied as the model's animations are
        // read.
        call(model_anim_offset, range);
        const uint32_t inst = load(0, 8);
        ASSERT_NE(inst, 0u);
        EXPECT_EQ(s16(model_of(inst) + om::animation_count), count);
        call(free_3d_model, inst);
        EXPECT_EQ(model_blocks(), 0);
    }
}

TEST_F(AnimationTest, AnimationsThatDoNotFitAreRefused) {
    Bytes short_data = build_animation(n, keyframes(4));
    // One byte short is enough for a refusal.
    short_data.resize(short_data.size() - 1);
    ModelPlan wide = animated_model();
    wide.animated_count = 513;
    ModelPlan bad_map = animated_model();
    // With two animated vertices the valid numbers are 0 and 1, so 2 is the first one past them.
    bad_map.animated_map = {0, -1, 2};
    struct Case {
        const char* name;
        ModelPlan model;
        Bytes animation;
    };
    // One keyframe is too few because a pose is always blended towards the next one.
    for (const Case& c : {Case{"one keyframe", animated_model(), build_animation(n, keyframes(1))},
                          Case{"shorter than its keyframes", animated_model(), short_data},
                          Case{"more than 512 animated vertices", wide, build_animation(n, keyframes(2))},
                          Case{"map past the animated vertices", bad_map, build_animation(n, keyframes(2))}}) {
        SCOPED_TRACE(c.name);
        ModelRomPlan rom = rom_of({c.model});
        // A valid animation comes first, so the refusal may find part of the model's data already
        // loaded; the checks below want that gone too.
        rom.animations = {build_animation(n, keyframes(2)), c.animation};
        rom.first_animation = {0, 2};
        start(rom);
        EXPECT_EQ(load(0, 8), 0u);
        EXPECT_EQ(s32(model_slots_used), 0);
        EXPECT_EQ(model_blocks(), 0);
    }
}

// A model (or an animation of one) whose compressed bytes cannot be loaded, because its
// section is refused, inflates nothing: not the stream an earlier load of the same size
// left in the block it is given again.
TEST_F(AnimationTest, AssetsWhoseBytesAreRefusedLoadNothing) {
    // The animation padded to the model's size: both loads get the block the first gave
    // back, with the compressed bytes (smaller than the room) still at its end.
    const uint32_t model_size = static_cast<uint32_t>(build_model(animated_model()).size());
    Bytes animation = build_animation(n, keyframes(2));
    animation.resize(model_size);
    ModelRomPlan rom = rom_of({animated_model()});
    rom.animations = {animation};
    rom.first_animation = {0, 1};
    // A block has 128 bytes more than the inflated size. A stream no longer than that, placed at
    // the block's end, lies beyond the output and is not overwritten by it.
    ASSERT_LE(compressed_entry(rom.models[0]).size(), 128u);
    ASSERT_LE(compressed_entry(animation).size(), 128u);
    for (const uint32_t section : {model_section_data, anim_section_data}) {
        SCOPED_TRACE(section);
        start(rom);
        const uint32_t first = load(0, 8);
        ASSERT_NE(first, 0u);
        call(free_3d_model, first);
        ASSERT_EQ(model_blocks(), 0);
        // A named object, so that it lasts through the load below; a temporary would be gone at
        // the end of this statement.
        const RefusedSection refused(rdram(), section);
        EXPECT_EQ(load(0, 8), 0u);
        EXPECT_EQ(s32(model_free_count), 1); // the slot given back
        EXPECT_EQ(model_blocks(), 0);
    }
}

// Damaged models and animations (size words from 0xFFFFFF80 up, size words below what
// their streams decode, compressed bytes running past the ROM's end, random header
// bytes) either load into blocks that hold what their size words claim, or are
// refused; neither writes outside the blocks it was granted, and a refused model
// leaves no block behind.
TEST_F(AnimationTest, DamagedAssetsLoadWholeOrLeaveNoTrace) {
    // A fixed seed, and plain remainders in place of library distributions, give the same damage
    // on each run and platform.
    std::mt19937 rng(20261218);
    constexpr uint32_t count = 96;
    ModelRomPlan plan;
    std::vector<Bytes> stored_models, stored_animations;
    std::vector<uint32_t> model_sizes, animation_sizes;
    std::vector<bool> past_the_end(count);
    const auto set_size_word = [](Bytes& entry, uint32_t size) {
        for (uint32_t b = 0; b < 4; ++b) {
            entry[b] = static_cast<uint8_t>(size >> (8 * b));
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        Bytes model = compressed_entry(build_model(animated_model()));
        Bytes animation = compressed_entry(build_animation(n, keyframes(2 + rng() % 4)));
        Bytes& damaged = rng() % 2 == 0 ? model : animation;
        // Two bytes are enough because the undamaged sizes are below 65536.
        const uint32_t real = damaged[0] | damaged[1] << 8;
        // Four of the eight outcomes do damage; the rest leave both entries whole, so that good
        // loads are mixed with bad ones.
        switch (rng() % 8) {
        case 0:
            // Adding 128 to such a size wraps round in 32 bits: 0xFFFFFF80 + 128 is 0, which would
            // ask for a tiny block.
            set_size_word(damaged, 0xFFFFFF80u + rng() % 128);
            break;
        case 1: // the stream decodes more than its size word
            // Gives 1 up to real - 1, never 0.
            set_size_word(damaged, real - 1 - rng() % (real - 1));
            break;
        case 2:
            damaged[rng() % 16] = static_cast<uint8_t>(rng());
            break;
        case 3:
            // Only marked for now: the offsets can be set once the ROM is installed and its size
            // is known.
            past_the_end[i] = true;
            break;
        default:
            break;
        }
        // Read back after the damage, because the checks compare blocks with what the stored size
        // word claims. The top byte is widened first so that the shift stays unsigned.
        model_sizes.push_back(model[0] | model[1] << 8 | model[2] << 16 | uint32_t{model[3]} << 24);
        animation_sizes.push_back(animation[0] | animation[1] << 8 | animation[2] << 16 | uint32_t{animation[3]} << 24);
        stored_models.push_back(model);
        stored_animations.push_back(animation);
        plan.first_animation.push_back(static_cast<int16_t>(i));
    }
    plan.first_animation.push_back(static_cast<int16_t>(count));
    GameRomBuilder rom;
    add_texture_sections(rom, three_textures());
    add_model_sections(rom, plan);
    // The plan has no models, only the first-animation table; the stored, partly damaged entries
    // take the place of both sections here.
    rom.offset_table(model_section_table, model_section_data, stored_models);
    rom.offset_table(anim_section_table, anim_section_data, stored_animations);
    rom.install();
    bring_up_assets(rdram(), ctx());
    call(tex_init_textures);
    call(mempool_free_timer, 0);
    call(allocate_object_model_pools);
    call(set_texture_colour_tag, texture_tag);
    // Compressed bytes that start close enough to the ROM's end to run past it (the
    // animations' section is the last one).
    const uint32_t rom_end = static_cast<uint32_t>(recomp::rom_size());
    for (uint32_t i = 0; i < count; ++i) {
        if (!past_the_end[i]) {
            continue;
        }
        const bool model = rng() % 2 == 0;
        const uint32_t table = u32(model ? model_table : model_anim_table) + 4 * i;
        const uint32_t section = model ? model_section_data : anim_section_data;
        const uint32_t stored = u32(table + 4) - u32(table);
        // Offsets are relative to the section, so its place in the ROM is subtracted. The bytes
        // then start between 1 and `stored` bytes before the ROM's end.
        const uint32_t start = rom_end - call<uint32_t>(asset_rom_offset, section, 0) - 1 - rng() % stored;
        set_u32(table, start);
        // The entry after an asset marks its end, so both move together to keep the stored length.
        // It is also where the next asset starts, so that one reads from other bytes as well.
        set_u32(table + 4, start + stored);
    }

    // The bytes a load asks for: the claimed size plus 128. From 0x7FFFFF80 up the sum reaches
    // 0x80000000, which is negative as a signed size, so such a request counts as 0.
    const auto request = [](uint32_t size) { return size < 0x7FFFFF80u ? uint64_t{size} + 128 : 0; };
    int loaded = 0;
    for (uint32_t id = 0; id < count; ++id) {
        SCOPED_TRACE("model " + std::to_string(id));
        // Made before the load, so that it knows the pool as it was.
        const PoolGuard guard(rdram(), ctx());
        const uint32_t inst = load(static_cast<int32_t>(id), 8);
        if (inst == 0) {
            EXPECT_EQ(guard.blocks(), guard.blocks_before());
            // A released slot is still counted as used and is counted as free too, so equal counts
            // mean no slot is held.
            EXPECT_EQ(s32(model_slots_used) - s32(model_free_count), 0); // every slot given back
            // The model's and the animation's blocks, and the small ones between.
            EXPECT_TRUE(guard.untouched(request(model_sizes[id]) + request(animation_sizes[id]) + 4096));
            continue;
        }
        ++loaded;
        EXPECT_TRUE(guard.untouched());
        // Finds the size of the block in use at this address. -1 is below any claimed size, so a
        // missing block fails the checks.
        const auto block_size = [&](uint32_t address) {
            for (const PoolGuard::Block& b : guard.blocks()) {
                if (b[0] == address && b[2] != 0) {
                    return b[1];
                }
            }
            return int64_t{-1};
        };
        const uint32_t model = model_of(inst);
        EXPECT_GE(block_size(model), int64_t{model_sizes[id]});
        ASSERT_EQ(s16(model + om::animation_count), 1);
        // The animation's data pointer lies 4 bytes into its block, so the block's address is 4
        // less.
        EXPECT_GE(block_size(u32(u32(model + om::animations) + ma::data) - 4), int64_t{animation_sizes[id]});
        // Frees the model on each pass, so that the next id starts with no slot held and no blocks
        // left over.
        call(free_3d_model, inst);
        EXPECT_EQ(model_blocks(), 0);
    }
    // Most damage leaves a loadable model; the test means nothing if none loads.
    EXPECT_GT(loaded, 20);
}

} // namespace
