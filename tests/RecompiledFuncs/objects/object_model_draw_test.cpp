// Drawing the kinds of object: 3D models and their meshes, the racers' shield and
// magnet, bubbles, billboards and misc models, on the lists they write.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object_draw_fixture.h"
#include "test_support/view_records.h"

namespace {

using namespace draw_test;
using test_support::ModelBatch;
using test_support::ModelInstanceRecord;
using test_support::ModelLayout;
using test_support::ModelPlan;
using test_support::ObjectHeaderBuilder;
namespace tb = game::records::triangle_batch;
namespace th = game::records::texture_header;
namespace d = game::data;

// The addresses here lie in emulated memory and are kept apart by hand: place_model lays out the
// model from model_address upwards, so a much larger plan could run into the texture header at
// 0x807A8000.
constexpr uint32_t model_address = 0x807A2000;
constexpr uint32_t texture = 0x807A8000;       // a TextureHeader
constexpr uint32_t load_list = 0x807A8100;     // its load list of 3 commands
constexpr uint32_t vertex_buffer = 0x807B0002; // the object's vertices, at an address ending in 2

// A plan of batches of `sizes` vertices and one triangle each; batch i gets flags[i]
// and is textured (texture 0) when textured[i].
ModelPlan batches_plan(const std::vector<int16_t>& sizes, const std::vector<uint32_t>& flags,
                       const std::vector<bool>& textured) {
    // flags and textured are indexed without a check, so both need at least as many entries as
    // sizes. Vertex coordinates restart at 0 in each batch. Sizes {3, 4} give batches starting at
    // vertices 0 and 3 and triangles 0 and 1, since one triangle per batch makes the batch index
    // its first triangle too.
    ModelPlan plan;
    plan.textures = {1};
    int16_t first = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        for (int16_t v = 0; v < sizes[i]; ++v) {
            plan.vertices.push_back({v, v, v});
        }
        plan.triangles.push_back({});
        plan.batches.push_back(
            ModelBatch{static_cast<uint8_t>(textured[i] ? 0 : 0xFF), first, static_cast<int16_t>(i), 0, flags[i]});
        first = static_cast<int16_t>(first + sizes[i]);
    }
    return plan;
}

// Fixture for tests that draw a placed model. A test builds a plan, writes it with place(), draws
// through mesh() or a full object render, and compares the captured commands with what
// batch_draw() derives from the same plan. The material flags are given by the caller, because
// they depend on the pass as well as on the batch.
class ModelDrawTest : public DrawTest {
protected:
    ModelDrawTest() {
        // The count of 3 shows up in the command that calls this load list, 0x07030018: 03 is the
        // count and 0x18 the length of three 8-byte commands.
        recomp::write_s16(rdram(), texture + th::list_count, 3);
        recomp::write_u32(rdram(), texture + th::list, load_list);
    }
    ModelLayout place(const ModelPlan& plan) {
        return test_support::place_model(rdram(), model_address, plan, {texture});
    }
    // The draw of batch `b` of a placed plan in the list: material, one load, triangles.
    std::vector<Command> batch_draw(const ModelLayout& at, const ModelPlan& plan, size_t b, uint32_t material_flags) {
        // A batch stores no vertex count of its own, so its end is the first vertex of the next
        // batch, or the end of the plan for the last one. With sizes {3, 4}, batch 1 loads 4
        // vertices from 30 bytes into the buffer (10 per vertex) and takes its triangle from 16
        // bytes into the triangle array.
        const ModelBatch& batch = plan.batches[b];
        const uint32_t next = b + 1 < plan.batches.size() ? static_cast<uint32_t>(plan.batches[b + 1].first_vertex)
                                                          : static_cast<uint32_t>(plan.vertices.size());
        const bool textured = batch.texture != 0xFF;
        return {material(textured ? texture : 0, material_flags),
                vertices(vertex_buffer + 10 * static_cast<uint32_t>(batch.first_vertex),
                         next - static_cast<uint32_t>(batch.first_vertex)),
                triangles(at.triangles + 16 * static_cast<uint32_t>(batch.first_triangle), 1, textured)};
    }
    // Calls render_mesh directly, without the setup of a whole object draw, so the object's
    // current vertex buffer has to be stored here first. The result is the index of the batch
    // where the pass stopped, or -1 once the batches are used up.
    int32_t mesh(uint32_t object, int32_t first, uint32_t pass, int32_t head_split = 0) {
        recomp::write_u32(rdram(), object + ob::vertex_buffer, vertex_buffer);
        return call<int32_t>(render_mesh, model_address, object, first, pass, head_split);
    }
    // An object whose slot 0 holds an instance of the placed model, its vertex buffer
    // in use `vertex_buffer`.
    uint32_t model_object(int16_t behaviour = 0) {
        // Vertex kind 0 and countdown 1 in the instance keep the draw from animating or shading,
        // so a test sees the plain drawing commands. The instance sits at o + 0x300, clear of the
        // attachment record at 0x100 and the shading data at 0x200 that other tests put in the
        // same object.
        const uint32_t o = drawn_object(0, 1, behaviour);
        ModelInstanceRecord{model_address, {vertex_buffer, 0}, 0, 0, 1}.write(rdram(), o + 0x300);
        return o;
    }
    static std::vector<Command> joined(std::initializer_list<std::vector<Command>> parts) {
        std::vector<Command> out;
        for (const auto& p : parts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    }
};

// ---- Meshes -------------------------------------------------------------------------------

TEST_F(ModelDrawTest, OpaqueBatchesFirstThenTheTranslucentPass) {
    // The expected material flags are 0x8, plus the batch's own low bits, plus 0x4 in the
    // translucent pass: 0x1 gives 0x9 in the first pass and 0x10 gives 0x1C in the second.
    const ModelPlan plan = batches_plan({3, 3, 3, 3}, {0x1, 0x0, tb::flag_translucent, tb::flag_translucent | 0x10},
                                        {true, false, true, true});
    const ModelLayout at = place(plan);
    const uint32_t o = model_object();
    // The 2 is the first translucent batch, where the opaque pass stops. A caller hands it back as
    // the start of the second pass, as the next mesh() call does, so opaque batches must all come
    // before translucent ones to be drawn in the opaque pass.
    EXPECT_EQ(mesh(o, 0, 0), 2);
    EXPECT_EQ(commands(), joined({batch_draw(at, plan, 0, 0x9), batch_draw(at, plan, 1, 0x8)}));
    gfx_.reset();
    EXPECT_EQ(mesh(o, 2, 4), -1);
    EXPECT_EQ(commands(), joined({batch_draw(at, plan, 2, 0xC), batch_draw(at, plan, 3, 0x1C)}));
}

TEST_F(ModelDrawTest, AHiddenTranslucentBatchEndsTheFirstPassAndIsSkippedInTheSecond) {
    const ModelPlan plan =
        batches_plan({3, 3, 3}, {0, tb::flag_translucent | tb::flag_hidden, tb::flag_translucent}, {true, true, true});
    const ModelLayout at = place(plan);
    const uint32_t o = model_object();
    // Being hidden does not let the first pass step over a translucent batch: it still stops at 1.
    // The second pass starts on that batch, draws nothing for it and goes on to batch 2.
    EXPECT_EQ(mesh(o, 0, 0), 1);
    gfx_.reset();
    EXPECT_EQ(mesh(o, 1, 4), -1);
    EXPECT_EQ(commands(), batch_draw(at, plan, 2, 0xC));
}

// The first body_vertices vertices of a batch use the body matrix and the rest the head matrix.
// Slot 2 is selected for the head and slot 1 is put back afterwards, so that later batches do not
// inherit the head's turn. Without a head split the body count is ignored and one load covers the
// batch.
TEST_F(ModelDrawTest, TheHeadSplitLoadsTheHeadUnderItsOwnMatrix) {
    struct Case {
        std::string name;
        int8_t body;
        int32_t head_split;
        std::vector<Command> loads;
    };
    const uint32_t v = vertex_buffer;
    for (const Case& c : std::vector<Case>{
             {"no head matrix", 2, 0, {vertices(v, 5)}},
             {"all body", 5, 1, {vertices(v, 5)}},
             {"all head", 0, 1, {matrix_slot(2), vertices(v, 5), matrix_slot(1)}},
             {"two body, three head",
              2,
              1,
              {vertices(v, 2), matrix_slot(2), vertices(v + 20, 3, true), matrix_slot(1)}},
         }) {
        SCOPED_TRACE(c.name);
        // Five vertices with a body count of 2 split into loads of 2 and 3, the second starting 2
        // x 10 = 20 bytes in. The triangle command has to follow both loads, as its corners may
        // come from either part.
        ModelPlan plan = batches_plan({5}, {0}, {false});
        plan.batches[0].body_vertices = c.body;
        const ModelLayout at = place(plan);
        // Empties the capture, since commands() would otherwise still hold the list of the
        // previous case.
        gfx_.reset();
        mesh(model_object(), 0, 0, c.head_split);
        EXPECT_EQ(commands(), joined({{material(0, 0x8)}, c.loads, {triangles(at.triangles, 1, false)}}));
    }
}

TEST_F(ModelDrawTest, AVertexLoadCarriesItsCountAndAddressBits) {
    place(batches_plan({9}, {0}, {false}));
    mesh(model_object(), 0, 0);
    ASSERT_EQ(commands().size(), 3u);
    // In the byte 0x42, the count gives (9 - 1) x 8 = 0x40 and the address ending in 2 gives the
    // low bits. That is why vertex_buffer is not 8-byte aligned: an aligned address would leave
    // those bits 0 and the test could not see them. The second word is the address without its top
    // bit.
    EXPECT_EQ(commands()[1], (Command{0x044200AA, 0x007B0002}));
}

TEST_F(ModelDrawTest, TextureOnlyModeKeepsEachLoadListAheadOfItsVertices) {
    const ModelPlan plan = batches_plan({3, 4}, {0, 0}, {true, true});
    const ModelLayout at = place(plan);
    // In this mode a textured batch calls its texture's load list directly instead of going
    // through material_set, so whatever render mode and colours the caller has set stay in force.
    // The list is called again for the second batch even though both share one texture.
    recomp::write_s32(rdram(), d::mesh_texture_only, 1);
    mesh(model_object(), 0, 4);
    const Command list_call{0x07030018, load_list & 0x7FFFFFFF};
    EXPECT_EQ(commands(),
              (std::vector<Command>{list_call, vertices(vertex_buffer, 3), triangles(at.triangles, 1, true), list_call,
                                    vertices(vertex_buffer + 30, 4), triangles(at.triangles + 16, 1, true)}));
    EXPECT_TRUE(calls("material_set").empty());
}

// ---- 3D models ------------------------------------------------------------------------------

TEST_F(ModelDrawTest, AnEmptyModelSlotDrawsNothing) {
    const uint32_t o = drawn_object(0);
    // Slot 0 is cleared after the object is built, so the draw has to give up before it pushes a
    // matrix. A push without its matching pop would upset the matrix stack for what follows.
    set_slot(o, 0, 0);
    call(render_3d_model, o);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(calls("mtx_cam_push").empty());
}

// Adds children that hang on a parent model. The parent has one opaque and one translucent batch,
// so the place of a child's sprite in the list shows which pass it falls before or after.
class AttachedObjectTest : public ModelDrawTest {
protected:
    // The parent's model: batches 0 opaque and 1 translucent; attach point 0 at vertex 1
    // (10, 20, 30). Children at (1, 2, 3), each a billboard with its sprite in slot 0.
    void SetUp() override {
        plan_ = batches_plan({3, 3}, {0, tb::flag_translucent}, {false, false});
        plan_.vertices[1] = {10, 20, 30};
        plan_.attach_points = {1};
        at_ = place(plan_);
        for (int16_t k = 0; k < 3; ++k) {
            // Vertex 1 starts 10 bytes into the buffer and begins with its three signed 16-bit
            // coordinates. The same point is in the plan and in the object's own vertices, so both
            // copies agree on (10, 20, 30).
            recomp::write_s16(rdram(), vertex_buffer + 10 + 2 * static_cast<uint32_t>(k), plan_.vertices[1][k]);
        }
    }
    uint32_t child(uint16_t flags = 0) {
        const uint32_t c = drawn_object(1);
        recomp::write_f32(rdram(), c + ob::x_position, 1.0f);
        recomp::write_f32(rdram(), c + ob::y_position, 2.0f);
        recomp::write_f32(rdram(), c + ob::z_position, 3.0f);
        recomp::write_u16(rdram(), c + ob::flags, flags);
        return c;
    }
    // Attaches the children to the parent at the given attach-point bytes.
    void attach(uint32_t parent, const std::vector<uint32_t>& children, const std::vector<int8_t>& points) {
        // The record holds the count, then the child pointers from +4, and at +0x2C a pointer to
        // the attach-point bytes. That leaves room for (0x2C - 4) / 4 = 10 children; an eleventh
        // pointer would land on the byte-array pointer. points must have an entry for every child.
        const uint32_t record = parent + 0x100, bytes = parent + 0x140;
        recomp::write_s32(rdram(), record, static_cast<int32_t>(children.size()));
        for (uint32_t i = 0; i < children.size(); ++i) {
            recomp::write_u32(rdram(), record + 4 + 4 * i, children[i]);
            recomp::write_s8(rdram(), bytes + i, points[i]);
        }
        recomp::write_u32(rdram(), record + 0x2C, bytes);
        recomp::write_u32(rdram(), parent + ob::attachments, record);
    }
    ModelPlan plan_;
    ModelLayout at_{};
};

TEST_F(AttachedObjectTest, AttachedObjectsComeBetweenTheTwoPasses) {
    const uint32_t o = model_object();
    // Three children separate the reasons for being drawn or not: one is normal, one is hidden,
    // and one names attach point 1 while the model has just point 0. Only the first may leave a
    // sprite in the list.
    const uint32_t shown = child(), hidden = child(ob::flag_hidden), unplaced = child();
    attach(o, {shown, hidden, unplaced}, {0, 0, 1}); // byte 1 is not below the count
    float x_at_draw = 0.0f;
    // The recording action is wrapped, not replaced, because it writes the sprite marker that the
    // list comparison needs. The position has to be sampled during the call, as it is put back
    // before render_3d_model returns.
    const auto marker = log_.actions["render_sprite_billboard"];
    log_.actions["render_sprite_billboard"] = [&](uint8_t* rdram, recomp_context* ctx) {
        x_at_draw = recomp::read_f32(rdram, recomp::arg<uint32_t>(ctx, 3) + ob::x_position);
        marker(rdram, ctx);
    };
    call(render_3d_model, o);
    EXPECT_EQ(commands(), joined({{cam_push(o), env(0xFFFFFF00), prim(0xFFFFFFFF)},
                                  batch_draw(at_, plan_, 0, 0x8),
                                  {sprite(shown, 0x10A)},
                                  batch_draw(at_, plan_, 1, 0xC),
                                  {pop()}}));
    // The child is moved to its own offset plus the attach point, 1 + 10 = 11, for the length of
    // the draw. The restored 1 matters: without it the child would drift by another 10 on each
    // draw.
    EXPECT_EQ(x_at_draw, 11.0f);
    EXPECT_EQ(f32(shown + ob::x_position), 1.0f);
    EXPECT_EQ(u32(shown + ob::related), 1u); // the billboard's result
    EXPECT_EQ(u32(o + ob::vertex_buffer), vertex_buffer);
}

TEST_F(AttachedObjectTest, BelowFullOpacityEverythingGoesInOneTranslucentPass) {
    const uint32_t o = model_object();
    // Opacity 128 becomes the alpha 0x80 of the primitive colour. Batch 0 has no translucent flag
    // but still gets 0xC, the attached sprite follows both batches with the extra 0x4 in its
    // flags, and the primitive colour is reset before the pop.
    recomp::write_u8(rdram(), o + ob::opacity, 128);
    const uint32_t c = child();
    attach(o, {c}, {0});
    call(render_3d_model, o);
    EXPECT_EQ(commands(), joined({{cam_push(o), env(0xFFFFFF00), prim(0xFFFFFF80)},
                                  batch_draw(at_, plan_, 0, 0xC),
                                  batch_draw(at_, plan_, 1, 0xC),
                                  {sprite(c, 0x10E), prim(0xFFFFFFFF), pop()}}));
}

TEST_F(AttachedObjectTest, ShadingSetsTheColoursAndPutsThemBack) {
    const uint32_t o = model_object();
    // The shading data starts with a float intensity, followed at +4 by the environment colour.
    // The intensity is multiplied by the global draw brightness, which is why both are set to
    // values that change the result.
    const uint32_t shading = o + 0x200;
    recomp::write_f32(rdram(), shading, 0.5f);
    recomp::write_u32(rdram(), shading + 4, 0x11223344);
    recomp::write_u32(rdram(), o + ob::shading, shading);
    recomp::write_f32(rdram(), d::draw_brightness, 0.5f);
    call(render_3d_model, o);
    const std::vector<Command> all = commands();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[1], env(0x11223344));
    EXPECT_EQ(all[2], prim(0x3F3F3FFF)); // trunc(0.5 x 255 x 0.5) = 63
    // Both colours differ from the defaults here, so both must be reset before the pop; otherwise
    // the next object drawn would be tinted by this one.
    EXPECT_EQ(std::vector<Command>(all.end() - 3, all.end()),
              (std::vector<Command>{prim(0xFFFFFFFF), env(0xFFFFFF00), pop()}));
}

// A deferred child is still written into the current list, but behind a jump that skips it, and it
// ends with its own end command so it can be run later as a separate list. With 9 already queued
// it is drawn in place instead and the count does not grow.
TEST_F(AttachedObjectTest, AFlaggedThirdOfThreeAttachmentsIsDeferred) {
    for (const int16_t queued : {0, 9}) {
        SCOPED_TRACE(queued);
        recomp::write_s16(rdram(), d::deferred_count, queued);
        gfx_.reset();
        const uint32_t o = model_object();
        const uint32_t a = child(), b = child(), late = child(0x80);
        attach(o, {a, b, late}, {0, 0, 0});
        call(render_3d_model, o);
        const std::vector<Command> all = commands();
        // The late draw sets both colours itself and selects matrix slot 0 at the end, because
        // when it is run later it cannot rely on the state the parent had set up.
        const std::vector<Command> late_draw = {env(0xFFFFFF00), prim(0xFFFFFFFF), sprite(late, 0x10A), matrix_slot(0)};
        const size_t at = 3 + 3 + 2; // the push, the two colours, batch 0 and the two others
        ASSERT_GT(all.size(), at + late_draw.size() + 2);
        if (queued == 0) {
            const uint32_t start = gfx_.start() + 8 * static_cast<uint32_t>(at);
            // The jump passes 6 commands: itself, the four of the late draw and the end command.
            // From index 8 it therefore lands on index 14, where the parent's translucent batch
            // follows.
            EXPECT_EQ(all[at], (Command{0x06010000, (start + 8 * 6) & 0x7FFFFFFF}));
            EXPECT_EQ(std::vector<Command>(all.begin() + at + 1, all.begin() + at + 5), late_draw);
            EXPECT_EQ(all[at + 5], (Command{0xB8000000, 0}));
            EXPECT_EQ(s16(d::deferred_count), 1);
        } else {
            EXPECT_EQ(std::vector<Command>(all.begin() + at, all.begin() + at + 4), late_draw);
            EXPECT_EQ(all[at + 4], batch_draw(at_, plan_, 1, 0xC)[0]);
            EXPECT_EQ(s16(d::deferred_count), 9);
        }
    }
}

// The head matrix is pushed straight after the object's own, before any batch, so that a split
// batch can select it. The loop also shows that vehicle 3 skips its attached children while
// vehicle 0 draws them.
TEST_F(AttachedObjectTest, ARacerTurnsItsHeadAndHovercraftDrawNoAttachments) {
    for (const uint8_t vehicle : {0, 3}) {
        SCOPED_TRACE(int{vehicle});
        gfx_.reset();
        // The sprite calls are counted per vehicle, so calls from the previous round must be
        // dropped.
        log_.calls.clear();
        auto data = motion_test::racer_data(0, vehicle);
        data.u16(rd::head_angle, 0x1234);
        const uint32_t o = add_racer(0, 0, 0, data);
        give_header(o, ObjectHeaderBuilder().behaviour(1).models(0, {0}));
        recomp::write_u8(rdram(), o + ob::opacity, 255);
        ModelInstanceRecord{model_address, {vertex_buffer, 0}, 0, 0, 1}.write(rdram(), o + 0x300);
        const uint32_t c = child();
        attach(o, {c}, {0});
        call(render_3d_model, o);
        const std::vector<Command> all = commands();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[1], head_push(0x1234));
        EXPECT_EQ(calls("render_sprite_billboard").size(), vehicle == 3 ? 0u : 1u);
    }
}

TEST_F(AttachedObjectTest, TheHeldObjectEasesTowardsItsAttachPoint) {
    // The held object comes from the racer's data and the attach point from its header, not from
    // the attachment record. The result differs too: it moves a quarter of the remaining way per
    // draw and the new position is kept, where an attached child is put back.
    const uint32_t held = child();
    auto data = motion_test::racer_data(0);
    data.u32(rd::held_item, held).u16(rd::head_angle, 0x1234);
    const uint32_t o = add_racer(0, 0, 0, data);
    give_header(
        o, ObjectHeaderBuilder().behaviour(1).models(0, {0}).u8(game::records::object_header::held_attach_point, 0));
    ModelInstanceRecord{model_address, {vertex_buffer, 0}, 0, 0, 1}.write(rdram(), o + 0x300);
    recomp::write_u8(rdram(), o + ob::animation_index, 1); // no head matrix
    call(render_3d_model, o);
    EXPECT_EQ(f32(held + ob::x_position), 3.25f); // 1 + (10 - 1) / 4
    // The same quarter step as for x: 2 + (20 - 2) / 4 = 6.5, and for z 3 + (30 - 3) / 4 = 9.75.
    // These values are exact in binary, so plain equality is enough.
    EXPECT_EQ(f32(held + ob::y_position), 6.5f);
    EXPECT_EQ(f32(held + ob::z_position), 9.75f);
    EXPECT_EQ(calls("render_sprite_billboard").size(), 1u);
    // With animation index 1 the draw does not use the head angle and clears the stored 0x1234, so
    // an old turn is not picked up by a later draw.
    EXPECT_EQ(s16(u32(o + ob::behaviour_data) + rd::head_angle), 0);
}

// Before drawing, an instance whose countdown has run out (0 or below) is animated if its kind is
// 2 and then shaded if it has its own vertices. The order matters, since shading works on the
// vertices that animation has just moved. A countdown still at 1 skips both steps.
TEST_F(ModelDrawTest, ExpiredInstancesAreAnimatedAndShadedFirst) {
    struct Case {
        std::string name;
        int16_t player; // -2: not a racer
        uint8_t vehicle;
        int32_t layout;
        int16_t behaviour;
        int8_t countdown, vertex_kind;
        std::vector<std::string> calls; // the animation and shading calls, in order
        int32_t mode;                   // obj_shade_fancy's mode
        int8_t countdown_after;
    };
    // Shading quality depends on who is looking and what is drawn: one view gets the fine routine
    // and two views the fast one, except for behaviour 63. A computer racer gets the fast one even
    // in a single view, and its countdown restarts at 2 instead of 1, unless its vehicle is 5. The
    // mode column is compared only where obj_shade_fancy is expected.
    const std::vector<Case> cases = {
        {"one view: fine shading", -2, 0, 0, 0, 0, 1, {"obj_shade_fancy"}, -1, 1},
        {"two views: fast shading", -2, 0, 1, 0, 0, 1, {"obj_shade_fast"}, 0, 1},
        {"behaviour 63", -2, 0, 1, 63, 0, 1, {"obj_shade_fancy"}, 0, 1},
        {"animated", -2, 0, 0, 0, -1, 2, {"obj_animate_recomp", "obj_shade_fancy"}, -1, 1},
        {"the model's own vertices: no shading", -2, 0, 0, 0, 0, 0, {}, 0, 1},
        {"countdown running", -2, 0, 0, 0, 1, 2, {}, 0, 1},
        {"computer car: fast, every other frame", -1, 4, 0, 1, 0, 1, {"obj_shade_fast"}, 0, 2},
        {"computer boss: fine", -1, 5, 0, 1, 0, 1, {"obj_shade_fancy"}, -1, 1},
        {"player car: fine", 0, 0, 0, 1, 0, 1, {"obj_shade_fancy"}, -1, 1},
    };
    place(batches_plan({3}, {0}, {false}));
    recomp::write_u32(rdram(), model_address + game::records::object_model::shaded, 1);
    recomp::write_f32(rdram(), d::draw_brightness, 0.75f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), d::screen_layout, c.layout);
        uint32_t o = 0;
        if (c.player == -2) {
            o = drawn_object(0, 1, c.behaviour);
        } else {
            o = add_racer(0, 0, 0, motion_test::racer_data(c.player, c.vehicle));
            give_header(o, ObjectHeaderBuilder().behaviour(1).models(0, {0}));
        }
        const uint32_t instance = o + 0x300;
        // Buffer index 1 selects the second of the two vertex buffers. Giving the first a
        // different address lets the last check of the loop prove that the index was used.
        ModelInstanceRecord{model_address, {0x807B4000, vertex_buffer}, c.vertex_kind, 1, c.countdown}.write(rdram(),
                                                                                                             instance);
        log_.calls.clear();
        call(render_3d_model, o);
        // The filter keeps only names starting with obj_, so matrix and material calls do not
        // disturb the comparison, while the order of animation and shading is still checked.
        EXPECT_EQ(log_.names([](const std::string& name) { return name.rfind("obj_", 0) == 0; }), c.calls);
        if (!c.calls.empty() && c.calls.back() == "obj_shade_fancy") {
            // Arguments are recorded as raw 32-bit words, so mode -1 is compared as 0xFFFFFFFF and
            // the brightness by the bit pattern of 0.75.
            const auto args = calls("obj_shade_fancy").at(0).args;
            EXPECT_EQ(args, (std::vector<uint32_t>{model_address, o, static_cast<uint32_t>(c.mode),
                                                   std::bit_cast<uint32_t>(0.75f)}));
        }
        EXPECT_EQ(static_cast<int8_t>(u8(instance + game::records::model_instance::refresh)), c.countdown_after);
        EXPECT_EQ(u32(o + ob::vertex_buffer), vertex_buffer);
    }
}

// The pending ticks belong to the model, not to the instance. Setting them to 0 once they are used
// keeps a second object with the same model from advancing the textures again in the same step. A
// model without animated batches leaves them alone.
TEST_F(ModelDrawTest, PendingTextureAnimationRunsOnce) {
    namespace om = game::records::object_model;
    place(batches_plan({3}, {0}, {false}));
    const uint32_t o = model_object();
    recomp::write_s16(rdram(), model_address + om::animation_ticks, 3);
    call(render_3d_model, o);
    EXPECT_EQ(s16(model_address + om::animation_ticks), 3); // no animated batches
    recomp::write_s16(rdram(), model_address + om::animated_batches, 1);
    call(render_3d_model, o);
    EXPECT_EQ(s16(model_address + om::animation_ticks), 0);
}

TEST_F(ModelDrawTest, DirectionalLightingWrapsEachPass) {
    const ModelPlan plan = batches_plan({3, 3}, {0, tb::flag_translucent}, {false, false});
    const ModelLayout at = place(plan);
    const uint32_t o = model_object();
    give_header(o, ObjectHeaderBuilder().models(0, {0}).u8(game::records::object_header::directional_lighting, 1));
    const uint32_t shading = o + 0x200;
    recomp::write_f32(rdram(), shading, 1.0f);
    recomp::write_u32(rdram(), shading + 4, 0x11223344);
    // With directional lighting the primitive colour comes from this word, with FF in place of its
    // low byte, instead of from the grey intensity. The float intensity and the brightness are
    // both 1 here, so neither darkens anything.
    recomp::write_u32(rdram(), shading + 0x18, 0x0A141E00);
    recomp::write_u32(rdram(), o + ob::shading, shading);
    recomp::write_f32(rdram(), d::draw_brightness, 1.0f);
    call(render_3d_model, o);
    // Each pass turns the lighting on, sets the colour and resets it on leaving. That is why a
    // reset and the same colour stand side by side between the batches, and why the on and off
    // calls come to two each. The environment colour is set once for the whole object.
    EXPECT_EQ(commands(), joined({{cam_push(o), env(0x11223344), prim(0x0A141EFF)},
                                  batch_draw(at, plan, 0, 0x8),
                                  {prim(0xFFFFFFFF), prim(0x0A141EFF)},
                                  batch_draw(at, plan, 1, 0xC),
                                  {prim(0xFFFFFFFF), env(0xFFFFFF00), pop()}}));
    EXPECT_EQ(calls("directional_lighting_on").size(), 2u);
    EXPECT_EQ(calls("directional_lighting_off").size(), 2u);
}

// ---- Shield and magnet -------------------------------------------------------------------

class RacerEffectTest : public ModelDrawTest {
protected:
    // These words hold the caller's matrix and vertex pointers. The effect is given their
    // addresses, in the same way as the list cursor, so draw() rewrites both before each call to
    // start from a known state.
    static constexpr uint32_t caller_mtx = 0x80470000, caller_vtx = 0x80470004;
    RacerEffectTest() {
        place(batches_plan({3}, {0}, {true}));
        racer_ = add_racer(0, 0, 0, motion_test::racer_data(0));
        effect_ = drawn_object(0, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t instance = effect_ + 0x300 + 0x40 * i;
            // Buffers 0x100 bytes apart make the chosen model visible in the result: model 2 shows
            // up as vertex_buffer + 0x200.
            ModelInstanceRecord{model_address, {vertex_buffer + 0x100 * i, 0}, 0, 0, 1}.write(rdram(), instance);
            set_slot(effect_, i, instance);
        }
        // Shield record of vehicle 0, slot 0: at (1, 2, 3), no bob, scale 2, shear 3;
        // no pulse (amplitude 0, base 1), growth 0.5 per model.
        const uint32_t shield = misc(d::shield_asset);
        recomp::write_s16(rdram(), shield, 1);
        recomp::write_s16(rdram(), shield + 2, 2);
        recomp::write_s16(rdram(), shield + 4, 3);
        recomp::write_f32(rdram(), shield + 8, 2.0f);
        recomp::write_f32(rdram(), shield + 12, 3.0f);
        recomp::write_f32(rdram(), d::shield_pulse_amplitude, 0.0f);
        recomp::write_f32(rdram(), d::shield_pulse_base, 1.0f);
        recomp::write_f64(rdram(), d::shield_growth, 0.5);
        recomp::write_f32(rdram(), misc(d::magnet_asset) + 12, 2.0f);
        // The shear of the magnet, read back as 3 in its test. An amplitude of 0 around a base of
        // 1 switches the pulse off, so the sizes do not depend on the moment of drawing.
        recomp::write_f32(rdram(), misc(d::magnet_asset) + 16, 3.0f);
        recomp::write_f32(rdram(), d::magnet_pulse_amplitude, 0.0f);
        recomp::write_f32(rdram(), d::magnet_pulse_base, 1.0f);
    }
    uint32_t data() const { return u32(racer_ + ob::behaviour_data); }
    std::vector<Command> draw(recomp_func_ptr effect) {
        recomp::write_u32(rdram(), caller_mtx, 0x80471000);
        recomp::write_u32(rdram(), caller_vtx, 0x80472000);
        caller_.reset();
        log_.calls.clear();
        call(effect, caller_.cursor(), caller_mtx, caller_vtx, racer_);
        return caller_.commands();
    }
    // Reads the fifth argument of the first shear push since the last draw(), which clears the
    // log. If the effect drew nothing, at(0) throws and the test fails.
    float shear_argument() const { return std::bit_cast<float>(calls("mtx_shear_push").at(0).args.at(4)); }
    uint32_t racer_ = 0, effect_ = 0;
    test_support::DisplayListCapture caller_{rdram(), 0x80470010, 0x80470008};
};

TEST_F(RacerEffectTest, TheShieldFadesOverItsLastTicks) {
    recomp::write_u32(rdram(), d::shield_effect, effect_);
    struct Case {
        int16_t timer;
        uint32_t colour;
    };
    // Below 64 ticks the alpha is four times the timer: 32 gives 0x80 and 1 gives 0x04. At 64 the
    // product would be 256, too large for a byte, so from there on the alpha stays at 0xFF.
    for (const Case c : {Case{64, 0xFFFFFFFF}, Case{200, 0xFFFFFFFF}, Case{32, 0xFFFFFF80}, Case{1, 0xFFFFFF04}}) {
        SCOPED_TRACE(c.timer);
        recomp::write_s16(rdram(), data() + rd::shield_timer, c.timer);
        std::vector<Command> expected = {env(0xFFFFFF00),
                                         prim(c.colour),
                                         shear_push(effect_),
                                         material(texture, 0xC),
                                         vertices(vertex_buffer, 3),
                                         triangles(model_address + 0x58 + 8 + 30, 1, true),
                                         matrix_slot(0)};
        // Only a faded shield has changed the primitive colour from its default, so only then is
        // there a reset to expect.
        if (c.timer < 64) {
            expected.push_back(prim(0xFFFFFFFF));
        }
        EXPECT_EQ(draw(render_racer_shield), expected);
        EXPECT_EQ(f32(effect_ + ob::y_position), 2.0f);
    }
    recomp::write_s16(rdram(), data() + rd::shield_timer, 0);
    EXPECT_TRUE(draw(render_racer_shield).empty());
}

TEST_F(RacerEffectTest, HigherShieldLevelsUseLargerModels) {
    recomp::write_u32(rdram(), d::shield_effect, effect_);
    recomp::write_s16(rdram(), data() + rd::shield_timer, 100);
    struct Case {
        int8_t level;
        uint32_t model;
    };
    // Levels 0 and 1 share the first model, and levels past 3 stay on the last of the three, so a
    // high level cannot index beyond the instances. Level 5 uses model 2 with growth 1 + 0.5 x 2 =
    // 2, which doubles scale 2 to 4 and shear 3 to 6.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{5, 2}}) {
        SCOPED_TRACE(int{c.level});
        recomp::write_s8(rdram(), data() + rd::shield_level, c.level);
        draw(render_racer_shield);
        const float growth = 1.0f + 0.5f * static_cast<float>(c.model);
        EXPECT_EQ(u32(effect_ + ob::vertex_buffer), vertex_buffer + 0x100 * c.model);
        EXPECT_EQ(f32(effect_ + ob::scale), 2.0f * growth);
        EXPECT_EQ(shear_argument(), 3.0f * growth);
    }
}

TEST_F(RacerEffectTest, TheMagnetGlowCyclesItsAlpha) {
    recomp::write_u32(rdram(), d::magnet_effect, effect_);
    // The colour table has one 4-byte entry per magnet level, so level 1 reads the word at +4.
    recomp::write_u32(rdram(), d::magnet_colours + 4, 0x10203040);
    recomp::write_u8(rdram(), data() + rd::magnet_level, 1);
    const uint32_t counters = d::boost_magnets;
    recomp::write_u8(rdram(), counters + 3, 0);
    EXPECT_TRUE(draw(render_racer_magnet).empty()); // no glow
    recomp::write_u8(rdram(), counters + 3, 8);
    struct Case {
        uint8_t pulse;
        uint32_t alpha;
    };
    // The alpha is 0x80 plus 8 for each step of the pulse counter modulo 16: 15 gives 0x80 + 120 =
    // 0xF8, and 16 starts again at 0x80. It therefore never falls below half.
    for (const Case c : {Case{0, 0x80}, Case{1, 0x88}, Case{15, 0xF8}, Case{16, 0x80}}) {
        SCOPED_TRACE(int{c.pulse});
        recomp::write_u8(rdram(), counters + 1, c.pulse);
        const Command list_call{0x07030018, load_list & 0x7FFFFFFF};
        EXPECT_EQ(draw(render_racer_magnet),
                  (std::vector<Command>{xlu(2, 0xFFFFFF00 | c.alpha), shear_push(effect_), list_call,
                                        vertices(vertex_buffer, 3), triangles(model_address + 0x58 + 8 + 30, 1, true),
                                        matrix_slot(0), prim(0xFFFFFFFF), mode_reset()}));
        EXPECT_EQ(calls("gfx_init_basic_xlu").at(0).args.at(3), 0x10203040u);
        // The magnet draws its mesh in texture-only mode to keep its own translucent colours. The
        // switch is global, so it must be back at 0 afterwards or the next mesh would be drawn
        // without its materials.
        EXPECT_EQ(s32(d::mesh_texture_only), 0);
        EXPECT_EQ(shear_argument(), 3.0f);
    }
}

TEST_F(RacerEffectTest, ABubbleIsPulledTowardsTheCamera) {
    struct Case {
        std::string name;
        float camera_z;
        float z;
    };
    const uint32_t anchor = add_object(100, 12, 0); // the bubble sits on it
    // The bubble starts at the anchor and moves 32 units along the line to the camera, so that it
    // is drawn in front of what it surrounds. With the camera exactly at the anchor that line has
    // no direction, and the bubble must stay where it is.
    for (const Case& c : std::vector<Case>{{"camera 100 away", 100.0f, 32.0f}, {"camera at the bubble", 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        test_support::CameraRecord{0, 0, 0, 100.0f, 12.0f, c.camera_z}.write(rdram(), 0);
        const uint32_t t = 0x807F0800;
        for (uint32_t k = 0; k < 0x1C; k += 4) {
            recomp::write_u32(rdram(), t + k, 0);
        }
        // The distance shares the last word cleared by the loop above, so it has to be written
        // after it. The clearing also removes the position left by the previous case.
        recomp::write_s16(rdram(), t + 0x1A, 32);
        gfx_.reset();
        call(render_bubble_trap, anchor, 0x80123450u, t, 0x106u);
        EXPECT_EQ(f32(t + ob::x_position), 100.0f);
        EXPECT_EQ(f32(t + ob::y_position), 12.0f);
        EXPECT_EQ(f32(t + ob::z_position), c.z);
        EXPECT_EQ(commands(), (std::vector<Command>{sprite(t, 0x106)}));
    }
}

// ---- Billboards and misc models -----------------------------------------------------------

TEST_F(ModelDrawTest, BillboardColoursByBehaviour) {
    struct Case {
        std::string name;
        int16_t behaviour;
        uint8_t opacity;
        std::vector<Command> expected; // with the object's sprite marker as S
    };
    // The real sprite command contains the address of an object that does not exist until the case
    // runs, so the table marks its place with an all-zero command and the loop below swaps it in.
    const Command S{0, 0};
    for (const Case& c : std::vector<Case>{
             {"opaque, unshaded: nothing to put back", 0, 255, {prim(0xFFFFFFFF), env(0xFFFFFF00), S}},
             {"translucent", 0, 100, {prim(0xFFFFFF64), env(0xFFFFFF00), S, prim(0xFFFFFFFF)}},
             {"behaviour 68: yellow, reset after", 68, 255, {prim(0xFFFFFFFF), env(0xFFFF00FF), S, env(0xFFFFFF00)}},
             {"behaviour 119: half opacity, ice blue",
              119,
              200,
              {prim(0x96E6FF64), env(0xFFFFFF00), S, prim(0xFFFFFFFF)}},
         }) {
        SCOPED_TRACE(c.name);
        gfx_.reset();
        const uint32_t o = drawn_object(1, 1, c.behaviour);
        recomp::write_u8(rdram(), o + ob::opacity, c.opacity);
        call(render_3d_billboard, o);
        std::vector<Command> expected = c.expected;
        for (Command& e : expected) {
            if (e == S) {
                // The extra 0x4 follows the object's own opacity. In the behaviour 119 case that
                // is 200, and the halved value 100 = 0x64 appears in the colour.
                e = sprite(o, c.opacity == 255 ? 0x108 : 0x10C);
            }
        }
        EXPECT_EQ(commands(), expected);
    }
}

TEST_F(ModelDrawTest, ShadedAndLargeTrappedBillboards) {
    const uint32_t o = drawn_object(1, 1, 5);
    const uint32_t data = o + 0x200, shading = o + 0x280;
    recomp::write_u32(rdram(), o + ob::behaviour_data, data);
    // An intensity of 0.5 gives trunc(0.5 x 255) = 127. A shaded 3D model would use it for all
    // three channels, but this billboard gets 95, 127 and 63 (0x5F, 0x7F, 0x3F), a greenish tint.
    recomp::write_f32(rdram(), shading, 0.5f);
    recomp::write_u32(rdram(), shading + 4, 0x01020304);
    recomp::write_u32(rdram(), o + ob::shading, shading);
    recomp::write_f32(rdram(), o + ob::scale, 6.0f);
    call(render_3d_billboard, o);
    // B = 127: ((3 x 127) >> 2, 127, 127 >> 1).
    EXPECT_EQ(commands(), (std::vector<Command>{prim(0x5F7F3FFF), env(0x01020304), sprite(o, 0x108), prim(0xFFFFFFFF),
                                                env(0xFFFFFF00)}));
}

TEST_F(ModelDrawTest, BehaviourTwentyTwoFadesOnEveryDraw) {
    const uint32_t o = drawn_object(1, 1, 22);
    recomp::write_u8(rdram(), o + ob::opacity, 200);
    recomp::write_s32(rdram(), o + ob::behaviour_word, 0x1280);
    // The halved opacity is stored back into the object, so each draw starts from the result of
    // the one before: 200, 100, 50, 25. Drawing this object is not free of side effects, and
    // drawing it twice in a frame fades it twice as fast.
    for (const uint32_t expected : {100u, 50u, 25u}) {
        call(render_3d_billboard, o);
        EXPECT_EQ(u8(o + ob::opacity), expected);
    }
}

TEST_F(ModelDrawTest, BubblesReplaceTheBillboard) {
    const uint32_t target = add_object(0, 0, 0);
    struct Case {
        std::string name;
        int16_t behaviour;
        int32_t word;
        uint32_t related;
        bool bubble;
    };
    // For behaviour 116 the word selects the centre: 0 takes the related object and 1 the object
    // itself. If the related object is asked for but null, the ordinary billboard is drawn
    // instead. Behaviour 5 counts as trapped through the byte at +0x18 of its data.
    for (const Case& c : std::vector<Case>{{"behaviour 116 around its related object", 116, 0, target, true},
                                           {"behaviour 116 around itself", 116, 1, 0, true},
                                           {"behaviour 116 with no target", 116, 0, 0, false},
                                           {"behaviour 5 trapped", 5, 0, 0, true}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t o = drawn_object(1, 1, c.behaviour);
        const uint32_t data = o + 0x200;
        recomp::write_u32(rdram(), o + ob::behaviour_data, data);
        recomp::write_u8(rdram(), data + 0x18, 10);
        recomp::write_s32(rdram(), o + ob::behaviour_word, c.word);
        recomp::write_u32(rdram(), o + ob::related, c.related);
        call(render_3d_billboard, o);
        const auto drawn = calls("render_sprite_billboard");
        // Exactly one sprite in every case shows that the bubble takes the place of the billboard
        // and is not added to it. A bubble is recognised by its flags 0x106 and by being drawn
        // from a record other than the object.
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].args[5], c.bubble ? 0x106u : 0x108u);
        EXPECT_EQ(drawn[0].args[3] == o, !c.bubble);
    }
}

TEST_F(ModelDrawTest, MiscModelsByBehaviour) {
    const uint32_t quad = drawn_object(4, 1, 47);
    const uint32_t data = quad + 0x200;
    recomp::write_u32(rdram(), quad + ob::behaviour_data, data);
    // The data of behaviour 47 starts with its two 16-byte triangles, which end at +0x20, where
    // the pointers to its four vertices and its texture follow. A word of -1 means there is
    // nothing to draw, and not even a matrix is pushed.
    recomp::write_u32(rdram(), data + 0x20, 0x807F1000);
    recomp::write_u32(rdram(), data + 0x24, texture);
    recomp::write_s32(rdram(), quad + ob::behaviour_word, -1);
    call(render_3d_misc, quad);
    EXPECT_TRUE(commands().empty());
    recomp::write_s32(rdram(), quad + ob::behaviour_word, 0);
    call(render_3d_misc, quad);
    EXPECT_EQ(commands(),
              (std::vector<Command>{cam_push(quad), prim(0xFFFFFFFF), env(0xFFFFFF00), material(texture, 11),
                                    vertices(0x807F1000, 4), triangles(data, 2, true), pop()}));

    // Behaviour 3: frame 2's six vertices, stretched by the spawn entry's byte 13.
    gfx_.reset();
    // The stretch is read from the first mtx_cam_push in the log, which would otherwise be the one
    // of the quad above.
    log_.calls.clear();
    const uint32_t framed = drawn_object(4, 1, 3);
    const uint32_t fdata = framed + 0x200, entry = framed + 0x100;
    recomp::write_u32(rdram(), framed + ob::behaviour_data, fdata);
    // Frame 2 starts 2 x 6 x 10 = 120 bytes into the vertices. These begin at +0x80, right after
    // the eight 16-byte triangles at the start of the data.
    recomp::write_u8(rdram(), fdata + 0xFC, 2);
    recomp::write_u8(rdram(), entry + 13, 4);
    recomp::write_u32(rdram(), framed + ob::spawn_entry, entry);
    recomp::write_f32(rdram(), d::spawn_height_scale, 0.25f);
    call(render_3d_misc, framed);
    EXPECT_EQ(commands(), (std::vector<Command>{cam_push(framed), prim(0xFFFFFFFF), env(0xFFFFFF00), material(0, 26),
                                                vertices(fdata + 0x80 + 120, 6), triangles(fdata, 8, false), pop()}));
    // The stretch is the spawn byte times the global scale, 4 x 0.25 = 1.
    EXPECT_EQ(std::bit_cast<float>(calls("mtx_cam_push").at(0).args.at(3)), 1.0f);
}

TEST_F(ModelDrawTest, TheBoostEffectDrawsInItsOwnersSpace) {
    const uint32_t owner = add_object(0, 0, 0);
    const uint32_t o = drawn_object(4, 1, 89);
    const uint32_t data = o + 0x200;
    recomp::write_u32(rdram(), o + ob::behaviour_data, data);
    recomp::write_u32(rdram(), o + ob::related, owner);
    // Slot 3, first vertex 5, first triangle 7; placement 1 (kind byte 1), style 0.
    recomp::write_u32(rdram(), o + ob::behaviour_word, 3u << 28 | 5u << 14 | 7u);
    recomp::write_u8(rdram(), d::boost_kinds + 3, 1);
    recomp::write_f32(rdram(), data + 0x24 + 0x0C, 2.0f); // base size
    const uint32_t style = misc(d::boost_asset);
    recomp::write_u32(rdram(), style + 0x78, 0x80123450);
    recomp::write_u32(rdram(), style + 0x7C, texture);
    recomp::write_u32(rdram(), d::boost_vertices, 0x807F2000);
    recomp::write_u32(rdram(), d::boost_triangles, 0x807F3000);

    call(render_3d_misc, o); // stage 0, size factor 0: nothing
    EXPECT_TRUE(commands().empty());

    // Stage 1 is drawn whatever its size factor: a factor of 0 gives a sprite of size 0.
    float size = -1.0f;
    const auto marker = log_.actions["render_sprite_billboard"];
    log_.actions["render_sprite_billboard"] = [&](uint8_t* rdram, recomp_context* ctx) {
        size = recomp::read_f32(rdram, recomp::arg<uint32_t>(ctx, 3) + ob::scale);
        marker(rdram, ctx);
    };
    recomp::write_u8(rdram(), data + 0x70, 1);
    call(render_3d_misc, o);
    EXPECT_EQ(size, 0.0f);
    EXPECT_EQ(commands().size(), 5u); // the push, the colours, the sprite, the pop
    gfx_.reset();
    log_.calls.clear();

    // Stage 2 adds the textured mesh after the sprite: material, 9 vertices and 8 triangles on top
    // of the five commands of stage 1, which makes 8.
    recomp::write_u8(rdram(), data + 0x70, 2);
    call(render_3d_misc, o);
    const std::vector<Command> all = commands();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0], cam_push(owner));
    // Only the first word is compared, because the second depends on the address of the record the
    // sprite is drawn from, which the test does not set.
    EXPECT_EQ(all[3].w0, sprite(0, 0x10A).w0);
    EXPECT_EQ(std::vector<Command>(all.begin() + 4, all.end()),
              (std::vector<Command>{material(texture, 14), vertices(0x807F2000 + 50, 9),
                                    triangles(0x807F3000 + 112, 8, true), pop()}));
    const auto drawn = calls("render_sprite_billboard");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].args[4], 0x80123450u);
}

} // namespace
