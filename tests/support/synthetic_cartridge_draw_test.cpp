// The synthetic cartridge's 2D pass drawn to pixels: the game's own code builds the
// display list of the race HUD's sprites over the cartridge's data (its orthographic
// projection, render-mode tables and sprites), and the renderer draws it on the Vulkan
// device into console memory, as the program shows it in its window.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "render/ve64_render_worker.h"
#include "test_support/full_sync_renderer.h"
#include "test_support/loaded_cartridge.h"
#include "test_support/shared_vulkan_device.h"

namespace {

namespace d = game::data;
namespace ot = game::records::obj_transform;
using test_support::FullSyncRenderer;
using test_support::SuiteVulkanDevice;

constexpr uint32_t width = 320, height = 240;
constexpr uint32_t colour_image = 0x700000, depth_image = 0x740000; // physical
constexpr uint32_t list = 0x80600000, matrices = 0x80610000, vertices = 0x80620000, transforms = 0x80630000,
                   cursors = 0x80630800;
constexpr uint32_t dl_cursor = cursors, mtx_cursor = cursors + 4, vtx_cursor = cursors + 8;
constexpr uint16_t grey = 0x8421;

class CartridgeFrameTest : public test_support::LoadedCartridgeTest {
protected:
    static void SetUpTestSuite() {
        SuiteVulkanDevice::open();
        if (SuiteVulkanDevice::device != nullptr) {
            FullSyncRenderer::setUpSuite(SuiteVulkanDevice::renderInterface, SuiteVulkanDevice::device);
        }
    }
    static void TearDownTestSuite() {
        FullSyncRenderer::tearDownSuite();
        SuiteVulkanDevice::close();
    }
    void SetUp() override {
        if (SuiteVulkanDevice::device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        worker = std::make_unique<VE64::RenderWorker>(SuiteVulkanDevice::device, "Cartridge Frame",
                                                      ruzid::RenderCommandListType::DIRECT);
        gpu = std::make_unique<FullSyncRenderer>(SuiteVulkanDevice::device, worker.get(), rdram());
        ASSERT_NE(gpu->interpreter.gbi, nullptr);
    }
    void TearDown() override {
        gpu.reset();
        worker.reset();
    }

    void append(uint32_t w0, uint32_t w1) {
        const uint32_t at = u32(dl_cursor);
        set_u32(at, w0);
        set_u32(at + 4, w1);
        set_u32(dl_cursor, at + 8);
    }
    // An unturned, unscaled element at (x, y) from the screen's centre, y up.
    uint32_t element(uint32_t index, float x, float y) {
        const uint32_t t = transforms + 0x20 * index;
        set_f32(t + ot::scale, 1.0f);
        set_f32(t + ot::x_position, x);
        set_f32(t + ot::y_position, y);
        return t;
    }

    std::unique_ptr<VE64::RenderWorker> worker;
    std::unique_ptr<FullSyncRenderer> gpu;
};

struct Box {
    int count = 0;
    uint32_t left = width, top = height, right = 0, bottom = 0;
};

// The race HUD's plate and its minimap as the HUD draws them in its 2D pass: the
// orthographic set-up, then each sprite's frame under a primitive colour (white for the
// plate, the map's magenta tint), translucent sprites' modes. The plate's cyan and the
// map's magenta show nowhere else, so each must cover its sprite's place on the screen:
// the plate's 16 x 16 about its position, the map's 32 x 32 left of and above its
// position (its centre is its size).
TEST_F(CartridgeFrameTest, TheHUDsPlateAndTintedMapShowWhereTheHUDPlacesThem) {
    namespace hud = d::hud;
    call(tex_init_textures);
    call(generate_track, 1);
    ASSERT_NE(u32(d::current_level_model), 0u);
    const uint32_t map = u32(u32(d::current_level_model) + game::records::level_model::minimap_sprite);
    const uint32_t table = call<uint32_t>(asset_table_load, hud::hud_asset_section);
    ASSERT_NE(table, 0u);
    const uint32_t plate = call<uint32_t>(tex_load_sprite, u16(table) & hud::hud_id_mask, 1);
    ASSERT_NE(map, 0u);
    ASSERT_NE(plate, 0u);
    call(fb_mode_set, 1);
    call(fb_mode_size, 0);

    set_u32(dl_cursor, list);
    set_u32(mtx_cursor, matrices);
    set_u32(vtx_cursor, vertices);
    // The frame's images, cleared grey, then one cycle.
    append(0xFF100000u | (width - 1), colour_image);
    append(0xFE000000u, depth_image);
    append(0xED000000u, (width * 4) << 12 | (height * 4));
    append(0xBA001402u, 0x00300000u);
    append(0xF7000000u, uint32_t{grey} << 16 | grey);
    append(0xF6000000u | ((width - 1) * 4) << 12 | ((height - 1) * 4), 0);
    append(0xE7000000u, 0);
    append(0xBA001402u, 0);
    call(rendermode_reset, dl_cursor);
    call(sprite_opaque, 0);
    call(mtx_ortho, dl_cursor, mtx_cursor);
    const struct {
        uint32_t sprite;
        uint32_t colour;
        float x, y;
    } drawn[] = {{plate, 0xFFFFFFFFu, -100.0f, 60.0f}, {map, 0xFF00FFA0u, 120.0f, -60.0f}};
    for (uint32_t i = 0; i < 2; ++i) {
        append(0xFA000000u, drawn[i].colour);
        call(render_ortho_triangle_image, dl_cursor, mtx_cursor, vtx_cursor, element(i, drawn[i].x, drawn[i].y),
             drawn[i].sprite, 0u);
    }
    append(0xE9000000u, 0);
    append(0xB8000000u, 0);

    gpu->drawInEachPipeline(list & 0x7FFFFF, [&] {
        Box cyan, magenta;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint16_t v = gpu->pixel(colour_image, width, x, y);
                const int r = v >> 11 & 31, g = v >> 6 & 31, b = v >> 1 & 31;
                Box* box = g > r + 10 && b > r + 10 ? &cyan : r > g + 10 && b > g + 10 ? &magenta : nullptr;
                if (box != nullptr) {
                    ++box->count;
                    box->left = std::min(box->left, x);
                    box->right = std::max(box->right, x);
                    box->top = std::min(box->top, y);
                    box->bottom = std::max(box->bottom, y);
                }
            }
        }
        // The plate at screen (60, 60), its frame dark; the map at (280, 180), its
        // middle left out.
        EXPECT_GE(cyan.count, 100);
        EXPECT_GE(cyan.left, 60u - 16u);
        EXPECT_LE(cyan.right, 60u + 16u);
        EXPECT_GE(cyan.top, 60u - 16u);
        EXPECT_LE(cyan.bottom, 60u + 16u);
        EXPECT_GE(magenta.count, 400);
        EXPECT_GE(magenta.left, 280u - 33u);
        EXPECT_LE(magenta.right, 280u);
        EXPECT_GE(magenta.top, 180u - 33u);
        EXPECT_LE(magenta.bottom, 180u);
        EXPECT_EQ(gpu->pixel(colour_image, width, 0, 0), grey);
        EXPECT_EQ(gpu->pixel(colour_image, width, width - 1, height - 1), grey);
    });
}

} // namespace
