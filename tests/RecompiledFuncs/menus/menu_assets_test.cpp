// Menu asset and image groups and the menu element renderer. The loaders, release
// calls and drawing routines of the graphics and object cores are wrapped at link time
// in this test binary and recorded; the menus' own code and the pools are real.
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/display_list.h"
#include "test_support/game_rom.h"
#include "test_support/menu_builders.h"
#include "test_support/rdram_fixture.h"

// (name, arguments) of the routines wrapped in this binary (see CMakeLists.txt).
#define QMR_MENU_ASSET_CALLS(X)                                                                                        \
    X(load_texture, 1)                                                                                                 \
    X(tex_load_sprite, 2)                                                                                              \
    X(object_model_init, 2)                                                                                            \
    X(spawn_object, 2)                                                                                                 \
    X(tex_free, 1)                                                                                                     \
    X(sprite_free, 1)                                                                                                  \
    X(free_3d_model, 1)                                                                                                \
    X(free_object, 1)                                                                                                  \
    X(gParticlePtrList_flush, 0)                                                                                       \
    X(mempool_free_timer, 1)                                                                                           \
    X(rand_range, 2)                                                                                                   \
    X(render_ortho_triangle_image, 6)                                                                                  \
    X(mtx_cam_push, 5)                                                                                                 \
    X(mtx_pop, 2)                                                                                                      \
    X(material_set, 4)                                                                                                 \
    X(cam_set_layout, 1)                                                                                               \
    X(set_active_camera, 1)                                                                                            \
    X(cam_get_active_camera, 0)                                                                                        \
    X(viewport_main, 2)                                                                                                \
    X(render_object, 4)

// Defines the function that the linker's wrap option puts in place of the real routine. The
// stringized name is the key under which a test finds the call in the log and sets an action for
// it. The second macro argument is how many arguments are logged.
#define QMR_WRAP_MENU_ASSET_CALL(name, args)                                                                           \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_MENU_ASSET_CALLS(QMR_WRAP_MENU_ASSET_CALL)
#undef QMR_WRAP_MENU_ASSET_CALL

namespace {

namespace m = game::data::menus;
namespace im = game::records::menu_image;
using game_test::Call;
using test_support::Command;

// What the stubbed loaders hand back. Each address differs, so a release or draw call logged with
// the wrong pointer shows which asset it was mixed up with.
constexpr uint32_t texture_at = 0x80600000, sprite_at = 0x80610000, instance_at = 0x80620000, object_at = 0x80630000;
// Asset numbers are positions in the code list that the fixture puts into the ROM. The top two
// bits of a code pick the loader and the low bits are its id: 0xC003 becomes load_texture(3),
// 0x8007 tex_load_sprite(7, 0), 0x0002 object_model_init(2, 0), and 0x4021 a spawned object 0x21.
constexpr int16_t texture_asset = 0, sprite_asset = 1, model_asset = 2, object_asset = 3;

uint32_t result_of(uint32_t value) { return value; }

// Gives each test a fresh ROM table of four assets, one per kind, and loaders that return fixed
// addresses. Tests run the real menu code through call() and then compare the call log and the
// menu variables in RDRAM.
class MenuAssetTest : public test_support::RdramTest {
protected:
    MenuAssetTest() {
        // The wrappers are free functions and reach the log through this global, so it is set
        // before anything else in the constructor can call one of them.
        game_test::active_log = &log_;
        test_support::GameRomBuilder rom;
        rom.section(m::menu_asset_section, test_support::menu_asset_codes({0xC003, 0x8007, 0x0002, 0x4021}));
        rom.install();
        test_support::bring_up_assets(rdram(), ctx());
        answer("load_texture", texture_at);
        answer("tex_load_sprite", sprite_at);
        answer("object_model_init", instance_at);
        // The log keeps just the entry's address, so its eight bytes are copied while the call is
        // running. They are appended: a second spawn in the same test would make the vector
        // sixteen bytes long and break an exact comparison.
        log_.actions["spawn_object"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const uint32_t entry = recomp::arg<uint32_t>(ctx, 0);
            for (uint32_t k = 0; k < 8; ++k) {
                spawn_entry_.push_back(recomp::read_u8(rdram, entry + k));
            }
            recomp::set_result(ctx, object_at);
        };
        // Successive draws return 0x1200, 0x1201, 0x1202 and so on. Stored into a byte, only the
        // low part is left, so the byte tells which draw it came from.
        log_.actions["rand_range"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, 0x1200 + draws_++);
        };
    }
    // The log is a member and dies with the fixture, so the global must not go on pointing at it.
    ~MenuAssetTest() override { game_test::active_log = nullptr; }
    // Sets a fixed result for a wrapped routine, replacing any earlier action under that name; the
    // call is still logged. The value is captured by copy because the action runs long after this
    // function has returned.
    void answer(const char* name, uint32_t value) {
        log_.actions[name] = [value](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, result_of(value)); };
    }
    // An s16 list ended by -1, written at `at`.
    uint32_t list(uint32_t at, const std::vector<int16_t>& numbers) {
        uint32_t k = at;
        for (const int16_t n : numbers) {
            recomp::write_s16(rdram(), k, n);
            k += 2;
        }
        // Only -1 ends a list. Other negative numbers may stand inside it as entries to be
        // rejected.
        recomp::write_s16(rdram(), k, -1);
        return at;
    }
    int16_t loaded_count() const { return recomp::read_s16(rdram(), m::menu_assets_loaded); }
    // The table holds one 32-bit pointer per asset number; zero means the asset is not loaded.
    uint32_t pointer(uint32_t n) const { return recomp::read_u32(rdram(), m::menu_asset_ptrs + 4 * n); }
    // Keeps the order of the remaining calls, so the result can still be compared as an exact
    // sequence.
    std::vector<Call> calls_except(const char* name) const {
        std::vector<Call> out;
        for (const Call& c : log_.calls) {
            if (c.name != name) {
                out.push_back(c);
            }
        }
        return out;
    }

    game_test::CallLog log_;
    std::vector<uint8_t> spawn_entry_;
    // Counts draws over the whole test, including those made by a derived fixture's constructor.
    uint32_t draws_ = 0;
};

TEST_F(MenuAssetTest, AGroupLoadedTwiceLoadsEachAssetOnceByItsKind) {
    // The sprite is listed twice and the group is loaded twice, which makes ten requests for four
    // assets. Only the first request for each may reach a loader.
    const uint32_t group = list(0x80500000, {texture_asset, sprite_asset, model_asset, object_asset, sprite_asset});
    call(menu_assetgroup_load, group);
    call(menu_assetgroup_load, group);
    // The spawn entry's address is not fixed, so it is taken from the log itself and that argument
    // proves nothing. The bytes found at the address are what the next check compares.
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"load_texture", {3}},
                                             {"tex_load_sprite", {7, 0}},
                                             {"object_model_init", {2, 0}},
                                             {"spawn_object", {log_.calls[3].args[0], 0}}}));
    EXPECT_EQ(spawn_entry_, (std::vector<uint8_t>{0x21, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(recomp::read_s16(rdram(), m::menu_asset_count), 4);
    // The counter follows loaded assets, not requests, so it stands at 4 after ten requests. The
    // release test relies on this: one free per asset brings it down to zero.
    EXPECT_EQ(loaded_count(), 4);
    EXPECT_EQ(pointer(0), texture_at);
    EXPECT_EQ(pointer(3), object_at);
}

TEST_F(MenuAssetTest, NumbersOutsideTheTablesLoadAndFreeNothing) {
    // The table has four codes, so 4 is the first number past its end; -1 covers the other side.
    for (const int32_t n : {4, 127, 128, 300, -1}) {
        SCOPED_TRACE(n);
        call(menu_asset_load, n);
        EXPECT_TRUE(log_.calls.empty());
        EXPECT_EQ(loaded_count(), 0);
    }
    // One asset has to be loaded here. It gives a wrong free something to disturb, and with a
    // count of zero even a free that releases nothing would drop the table and fail the last
    // check.
    call(menu_asset_load, sprite_asset);
    for (const int32_t n : {4, 128, -1}) {
        call(menu_asset_free, n);
    }
    EXPECT_EQ(loaded_count(), 1);
    EXPECT_NE(recomp::read_u32(rdram(), m::menu_asset_table), 0u);
}

TEST_F(MenuAssetTest, FreesReleaseByKindAndTheLastOneDropsTheTables) {
    const uint32_t group = list(0x80500000, {texture_asset, sprite_asset, model_asset, object_asset});
    call(menu_assetgroup_load, group);
    // Creates the image records, so that the test can see them go away together with the asset
    // table.
    call(menu_image_load, 0);
    // Without this the later check for zero would also pass if the records had never been created.
    ASSERT_NE(recomp::read_u32(rdram(), m::menu_images), 0u);
    log_.calls.clear();
    call(menu_assetgroup_free, group);
    // Assets are released in list order, each by the routine for its kind and each followed by a
    // flush. Only the texture's release is enclosed by the timer calls, 0 before it and 2 after
    // it.
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"mempool_free_timer", {0}},
                                             {"tex_free", {texture_at}},
                                             {"mempool_free_timer", {2}},
                                             {"gParticlePtrList_flush", {}},
                                             {"sprite_free", {sprite_at}},
                                             {"gParticlePtrList_flush", {}},
                                             {"free_3d_model", {instance_at}},
                                             {"gParticlePtrList_flush", {}},
                                             {"free_object", {object_at}},
                                             {"gParticlePtrList_flush", {}}}));
    // The image records are dropped here too, although no image was freed: the loaded count
    // reaching zero is what releases both. Pointers into the records must not be kept past the
    // last asset free.
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_asset_table), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_images), 0u);
    EXPECT_EQ(recomp::read_s16(rdram(), m::menu_asset_count), 0);
    EXPECT_EQ(pointer(0), 0u);
    // A new load starts again from the table.
    log_.calls.clear();
    call(menu_asset_load, texture_asset);
    EXPECT_EQ(calls_except("rand_range"), (std::vector<Call>{{"load_texture", {3}}}));
    EXPECT_EQ(loaded_count(), 1);
}

TEST_F(MenuAssetTest, FreeingAnUnloadedAssetStillDropsTheTablesWhenNothingIsLoaded) {
    call(menu_asset_load, 200); // loads the table, then nothing
    // Creates the image records without loading an asset, so the loaded count is still zero when
    // the free below runs.
    call(menu_image_load, 3);
    ASSERT_NE(recomp::read_u32(rdram(), m::menu_asset_table), 0u);
    log_.calls.clear();
    // The model was never loaded, so there is nothing to release and not even a flush is logged.
    // The check for a zero count still runs and drops both tables.
    call(menu_asset_free, model_asset);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_asset_table), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_images), 0u);
}

TEST_F(MenuAssetTest, AnImageLoadResetsTheRecordFromItsDefaultsWithNewRandomBytes) {
    // The values are three rotations, the asset number, scale, x, y, z, frame and animation frame.
    // They must be in place before the load, which copies them into the record. The -4 shows that
    // the animation frame is kept as a signed byte.
    test_support::write_menu_image_default(rdram(), 5, {10, 20, 30, model_asset, 2.0f, 1.0f, -2.0f, 3.0f, 7, -4});
    // Only image 5 is valid here. 18 and -5 are skipped without drawing random numbers, which the
    // total of six draws confirms.
    const uint32_t group = list(0x80500000, {5, 18, -5});
    call(menu_imagegroup_load, group);
    const uint32_t record = recomp::read_u32(rdram(), m::menu_images) + im::size * 5;
    // Marks two places before the second load: bytes at 0x1E that the load must leave alone, and
    // x, which it must put back to its default.
    recomp::write_u16(rdram(), record + 0x1E, 0xBEEF);
    recomp::write_f32(rdram(), record + im::x, 99.0f);
    // Unlike an asset, an image that is already loaded is not skipped: its record is filled again.
    call(menu_image_load, 5);
    EXPECT_EQ(recomp::read_s16(rdram(), record + im::rot_z), 30);
    EXPECT_EQ(recomp::read_s16(rdram(), record + im::asset), model_asset);
    EXPECT_EQ(recomp::read_f32(rdram(), record + im::scale), 2.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), record + im::x), 1.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), record + im::z), 3.0f);
    EXPECT_EQ(recomp::read_s16(rdram(), record + im::frame), 7);
    EXPECT_EQ(recomp::read_s8(rdram(), record + im::anim_frame), -4);
    // Each load draws three numbers. The group load used 0x1200 to 0x1202, so the second load gets
    // 0x1203 to 0x1205 and its first and third bytes are 3 and 5.
    EXPECT_EQ(recomp::read_u8(rdram(), record + im::random_a), 0x03);
    EXPECT_EQ(recomp::read_u8(rdram(), record + im::random_c), 0x05);
    EXPECT_EQ(recomp::read_u16(rdram(), record + 0x1E), 0xBEEF);
    EXPECT_EQ(log_.named("rand_range").size(), 6u);
    EXPECT_EQ(log_.named("rand_range")[0].args, (std::vector<uint32_t>{0, 65535}));
}

// A menu screen: the four assets loaded, image n showing asset n, drawn into a capture.
class MenuElementTest : public MenuAssetTest {
protected:
    static constexpr uint32_t model_at = 0x80640000;
    static constexpr uint32_t vertices_at = 0x80410000, triangles_at = 0x80420000, textures_at = 0x80430000,
                              batches_at = 0x80440000;

    // The base constructor has already installed the stubs, so the group load here gets the fixed
    // addresses. Everything after it sets neutral values, leaving each test to change just what it
    // checks.
    MenuElementTest() : dl_(rdram()) {
        call(menu_assetgroup_load, list(0x80500000, {texture_asset, sprite_asset, model_asset, object_asset}));
        // Image n shows asset n, so the tests can pass an asset constant to menu_element_render,
        // which really takes an image number. The default has to be written before the load that
        // copies it.
        for (int16_t n = 0; n < 4; ++n) {
            test_support::write_menu_image_default(rdram(), static_cast<uint32_t>(n),
                                                   {100, 200, 300, n, 1.5f, 10.0f, 20.0f, 30.0f, 9, 6});
            call(menu_image_load, n);
        }
        // The instance's first word points to its model. The loader is stubbed and fills in
        // nothing, so the link is made by hand.
        recomp::write_u32(rdram(), instance_at, model_at);
        // This variable holds the write position of the display list. Drawing code moves it
        // forward, and commands() uses it as the end of what was drawn.
        recomp::write_u32(rdram(), m::menu_dlist, dl_.start());
        recomp::write_f32(rdram(), m::menu_pal_scale, 1.0f);
        for (const uint32_t tint : {m::menu_tint_r, m::menu_tint_g, m::menu_tint_b}) {
            recomp::write_u8(rdram(), tint, 255);
        }
        recomp::write_s32(rdram(), m::menu_text_alpha, 255);
        // Drops the calls made while setting up, so a test's log starts with its own drawing.
        log_.calls.clear();
    }
    std::vector<Command> commands() const {
        std::vector<Command> out;
        // A command is two 32-bit words, eight bytes in all. If nothing was drawn, the position
        // still equals the start and the result is empty.
        for (uint32_t at = dl_.start(); at < recomp::read_u32(rdram(), m::menu_dlist); at += 8) {
            out.push_back({recomp::read_u32(rdram(), at), recomp::read_u32(rdram(), at + 4)});
        }
        return out;
    }
    uint32_t image(uint32_t n) const { return recomp::read_u32(rdram(), m::menu_images) + im::size * n; }
    // Batch entries (texture index, first vertex, first triangle, frame, flags) and the end.
    void batches(const std::vector<std::array<uint32_t, 5>>& entries) {
        namespace b = game::records::triangle_batch;
        namespace om = game::records::object_model;
        recomp::write_u32(rdram(), model_at + om::textures, textures_at);
        recomp::write_u32(rdram(), model_at + om::vertices, vertices_at);
        recomp::write_u32(rdram(), model_at + om::triangles, triangles_at);
        recomp::write_u32(rdram(), model_at + om::batches, batches_at);
        // The last entry is an end mark and not a batch, so at least one entry must be given. It
        // is still written below, because its first vertex and first triangle close the batch
        // before it.
        recomp::write_s16(rdram(), model_at + om::batch_count, static_cast<int16_t>(entries.size() - 1));
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t at = batches_at + b::size * static_cast<uint32_t>(i);
            recomp::write_u8(rdram(), at + b::texture, static_cast<uint8_t>(entries[i][0]));
            recomp::write_s16(rdram(), at + b::first_vertex, static_cast<int16_t>(entries[i][1]));
            recomp::write_s16(rdram(), at + b::first_triangle, static_cast<int16_t>(entries[i][2]));
            recomp::write_u8(rdram(), at + b::animation_frame, static_cast<uint8_t>(entries[i][3]));
            recomp::write_u32(rdram(), at + b::flags, entries[i][4]);
        }
        // Texture entries are eight bytes apart and begin with the texture's address. Four are
        // filled, so batches may use texture indices 0 to 3; index 3 gives 0x80450300.
        for (uint32_t t = 0; t < 4; ++t) {
            recomp::write_u32(rdram(), textures_at + 8 * t, 0x80450000 + 0x100 * t);
        }
    }

    test_support::DisplayListCapture dl_;
};

TEST_F(MenuElementTest, ASpriteIsTintedAndFadedThenWhiteIsPutBack) {
    recomp::write_s32(rdram(), m::menu_text_alpha, 128);
    recomp::write_u8(rdram(), m::menu_tint_g, 0);
    recomp::write_u8(rdram(), m::menu_tint_b, 0);
    recomp::write_s32(rdram(), m::menu_sprite_flags, 0x40);
    call(menu_element_render, sprite_asset);
    // 0xFA sets the primitive colour: the red tint with opacity 128 (0x80) gives 0xFF000080. 0xFB
    // sets the environment colour to white with zero alpha. The last command restores opaque white
    // so that the tint does not leak into whatever is drawn next.
    EXPECT_EQ(commands(),
              (std::vector<Command>{{0xFA000000, 0xFF000080}, {0xFB000000, 0xFFFFFF00}, {0xFA000000, 0xFFFFFFFF}}));
    // The first three arguments are the addresses of the menu variables, not their contents, so
    // the callee can advance the display list itself. The sprite flags are passed through as the
    // last argument.
    EXPECT_EQ(log_.calls,
              (std::vector<Call>{{"render_ortho_triangle_image",
                                  {m::menu_dlist, m::menu_matrix, m::menu_vertices, image(1), sprite_at, 0x40}}}));
}

TEST_F(MenuElementTest, AModelIsDrawnThroughItsMatrixWithAResetOnlyWhenFaded) {
    // A lone end mark means a model with zero batches, so only the renderer's own colour commands
    // appear.
    batches({{0, 0, 0, 0, 0}});
    struct Case {
        int32_t opacity;
        std::vector<Command> expected;
    };
    // At 255 the colour is already opaque white and no reset follows. At 100 (0x64) it has to be
    // put back.
    const Case cases[] = {
        {255, {{0xFA000000, 0xFFFFFFFF}, {0xFB000000, 0xFFFFFF00}}},
        {100, {{0xFA000000, 0xFFFFFF64}, {0xFB000000, 0xFFFFFF00}, {0xFA000000, 0xFFFFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        // The capture and the menu's write position are reset together; otherwise commands() would
        // also return the previous case's output.
        dl_.reset();
        recomp::write_u32(rdram(), m::menu_dlist, dl_.start());
        log_.calls.clear();
        recomp::write_s32(rdram(), m::menu_text_alpha, c.opacity);
        call(menu_element_render, model_asset);
        EXPECT_EQ(commands(), c.expected);
        // The image record itself serves as the transform. 0x3F800000 is the bit pattern of 1.0f,
        // as the log keeps raw argument words. Each push must be matched by the pop.
        EXPECT_EQ(log_.calls,
                  (std::vector<Call>{{"mtx_cam_push", {m::menu_dlist, m::menu_matrix, image(2), 0x3F800000, 0}},
                                     {"mtx_pop", {m::menu_dlist, m::menu_matrix}}}));
    }
}

TEST_F(MenuElementTest, TexturesUnloadedAssetsAndUnknownImagesDrawNothing) {
    // Sets up two ways to fail: image 2 names an asset whose pointer is zero, and image 1 names
    // asset 77, which is not in the table.
    recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * model_asset, 0);
    recomp::write_s16(rdram(), image(1) + im::asset, 77);
    // Image 0 is valid and loaded, but a plain texture has no drawing routine here. 18 and -1 are
    // not images at all. None may leave even a colour command behind, so the checks have to come
    // before the tint is written.
    for (const int32_t n : {int32_t{texture_asset}, int32_t{model_asset}, 1, 18, -1}) {
        SCOPED_TRACE(n);
        call(menu_element_render, n);
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(MenuElementTest, AnObjectTakesThePlacementAndUnlessKeptItsAnimation) {
    for (const int32_t keep : {0, 1}) {
        SCOPED_TRACE(keep);
        // Both values differ from the image's own 6 and 9, so the test can tell whether the
        // renderer overwrote them.
        recomp::write_s16(rdram(), object_at + game::records::object::animation_frame, 33);
        recomp::write_u8(rdram(), object_at + game::records::object::model_index, 2);
        recomp::write_s32(rdram(), m::menu_keep_object_anim, keep);
        recomp::write_s32(rdram(), m::menu_text_alpha, 200);
        log_.calls.clear();
        call(menu_element_render, object_asset);
        EXPECT_EQ(recomp::read_s16(rdram(), object_at + 4), 300);
        EXPECT_EQ(recomp::read_f32(rdram(), object_at + game::records::object::scale), 1.5f);
        EXPECT_EQ(recomp::read_f32(rdram(), object_at + game::records::object::z_position), 30.0f);
        // An object carries its opacity in its own record, which is why no colour commands are
        // expected for it.
        EXPECT_EQ(recomp::read_u8(rdram(), object_at + game::records::object::opacity), 200);
        // The image's animation frame goes to the object's animation frame, and its frame to the
        // model index. With the keep flag set neither is written, while rotation, scale, position
        // and opacity still are.
        EXPECT_EQ(recomp::read_s16(rdram(), object_at + game::records::object::animation_frame), keep ? 33 : 6);
        EXPECT_EQ(recomp::read_u8(rdram(), object_at + game::records::object::model_index), keep ? 2 : 9);
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(log_.calls,
                  (std::vector<Call>{{"render_object", {m::menu_dlist, m::menu_matrix, m::menu_vertices, object_at}}}));
    }
}

TEST_F(MenuElementTest, VisibleBatchesSendTheirMaterialVerticesAndTriangles) {
    // Batch 0: 3 vertices, 2 triangles; batch 1 hidden; batch 2: 4 vertices from an
    // address with bit 1 set, 4 triangles.
    batches({{1, 0, 0, 2, 0}, {2, 3, 2, 0, 0x100}, {3, 5, 3, 1, 0}, {0, 9, 7, 0, 0}});
    // Any opacity below 255 adds bit 4 to the material flags, turning 9 into 0xD; 254 is the
    // nearest value that shows it.
    for (const auto& [opacity, flags] : {std::pair{255, 9u}, {254, 0xDu}}) {
        SCOPED_TRACE(opacity);
        dl_.reset();
        recomp::write_u32(rdram(), m::menu_dlist, dl_.start());
        log_.calls.clear();
        recomp::write_s32(rdram(), m::menu_text_alpha, opacity);
        call(render_track_selection_viewport_border, model_at);
        // Counts are differences to the next entry: batch 2 has 9 - 5 = 4 vertices and 7 - 3 = 4
        // triangles. Vertices take 10 bytes and triangles 16, so it starts at offsets 0x32 and
        // 0x30. Its vertex command holds (4 - 1) * 8 plus address bits 0x32 & 6 = 2, which makes
        // 0x1A. The triangle command holds (4 - 1) * 16 + 1 = 0x31 and the length 4 * 16 = 0x40.
        EXPECT_EQ(commands(), (std::vector<Command>{{0x0410003E, 0x00410000},
                                                    {0x05110020, 0x00420000},
                                                    {0x041A0050, 0x00410032},
                                                    {0x05310040, 0x00420030}}));
        // The last argument is the batch's frame shifted left by 14. The hidden batch sets no
        // material, so texture 2 does not appear.
        EXPECT_EQ(log_.calls, (std::vector<Call>{{"material_set", {m::menu_dlist, 0x80450100, flags, 2u << 14}},
                                                 {"material_set", {m::menu_dlist, 0x80450300, flags, 1u << 14}}}));
    }
}

// The camera the menus draw their models with holds its fixed place only while the
// view is set up.
TEST_F(MenuAssetTest, TheMenuCameraIsTurnedAndPlacedForTheViewThenPutBack) {
    namespace cam = game::records::camera;
    constexpr uint32_t camera_at = 0x80650000;
    // None of these values is one the menu view uses, so a field that was not put back would show.
    recomp::write_s16(rdram(), camera_at + cam::yaw, 0x1234);
    recomp::write_s16(rdram(), camera_at + cam::pitch, 0x0100);
    recomp::write_s16(rdram(), camera_at + cam::roll, -5);
    recomp::write_f32(rdram(), camera_at + cam::x, 7.0f);
    recomp::write_f32(rdram(), camera_at + cam::y, 8.0f);
    recomp::write_f32(rdram(), camera_at + cam::z, 9.0f);
    answer("cam_get_active_camera", camera_at);
    std::vector<float> seen;
    // The camera is changed only for the duration of this call, so its values have to be read from
    // inside the stub; after menu_camera_centre returns they are gone.
    log_.actions["viewport_main"] = [&](uint8_t* rdram, recomp_context*) {
        seen = {float(recomp::read_s16(rdram, camera_at + cam::yaw)),
                float(recomp::read_s16(rdram, camera_at + cam::pitch)),
                float(recomp::read_s16(rdram, camera_at + cam::roll)),
                recomp::read_f32(rdram, camera_at + cam::x),
                recomp::read_f32(rdram, camera_at + cam::y),
                recomp::read_f32(rdram, camera_at + cam::z)};
    };
    std::vector<int32_t> envmap_at_view;
    // Adds a second observation to the action set above. The earlier action is copied into the
    // capture before the assignment replaces it; looking it up by name at call time would make the
    // new action call itself without end.
    log_.actions["viewport_main"] = [&, look = log_.actions["viewport_main"]](uint8_t* rdram, recomp_context* ctx) {
        look(rdram, ctx);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            envmap_at_view.push_back(recomp::read_s16(rdram, game::data::envmap_direction + 2 * axis));
        }
    };
    call(menu_camera_centre);
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"cam_set_layout", {0}},
                                             {"set_active_camera", {0}},
                                             {"cam_get_active_camera", {}},
                                             {"viewport_main", {m::menu_dlist, m::menu_matrix}}}));
    // The environment maps are turned to look down -z before the view is set up.
    EXPECT_EQ(envmap_at_view, (std::vector<int32_t>{0, 0, 8192}));
    // The order is yaw, pitch, roll, x, y, z. A yaw of 0x8000 reads back as -32768 because the
    // field is signed 16-bit.
    EXPECT_EQ(seen, (std::vector<float>{-32768.0f, 0.0f, 0.0f, -32.0f, -32.0f, -32.0f}));
    EXPECT_EQ(recomp::read_s16(rdram(), camera_at + cam::yaw), 0x1234);
    EXPECT_EQ(recomp::read_s16(rdram(), camera_at + cam::roll), -5);
    EXPECT_EQ(recomp::read_f32(rdram(), camera_at + cam::z), 9.0f);
}

} // namespace
