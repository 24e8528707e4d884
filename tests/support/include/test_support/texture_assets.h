// Texture and sprite assets for the game tests: TextureHeader runs with their pixels
// (every pixel format, several frames, the compressed form: a copy of the first header,
// then a compressed entry of the whole texture), sprite assets (first texture, frame
// count, centre, frame table) and the ROM sections that hold them: the 2D textures
// (tables 5, data 4), the 3D textures (3, 2), the sprites (13, 12) and the palettes
// (section 14). Field offsets come from the game's record-layout header.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recomp.h"
#include "test_support/game_rom.h"

namespace test_support {

struct TexturePlan {
    uint8_t width = 8;
    uint8_t height = 8;
    uint8_t format = 1;      // pixel format, low nibble of +0x02
    uint8_t format_high = 0; // high nibble of +0x02
    int8_t x_offset = 0;
    int8_t y_offset = 0;
    uint8_t ref_count = 0; // the asset's byte +0x05
    uint16_t flags = 0;
    int16_t palette = 0; // offset of the palette in section 14
    uint16_t speed = 0;
    uint8_t frames = 1;
    bool compressed = false;
    uint8_t seed = 1; // pixel bytes: seed + i, per frame seed + frame
    // Default: the header and the frame's pixels.
    std::optional<int16_t> frame_size;
};

// Pixel bytes of one frame of the plan's size and format.
uint32_t texture_pixel_bytes(const TexturePlan& plan);
// Bytes from one frame's header to the next (+0x16 unless the plan sets it).
uint32_t texture_frame_bytes(const TexturePlan& plan);
// The texture as it decompresses: every frame's header and pixels.
Bytes texture_image(const TexturePlan& plan);
// The texture as the ROM stores it (the compressed form when the plan says so).
Bytes build_texture(const TexturePlan& plan);

struct SpritePlan {
    int16_t first_texture = 0;
    int16_t centre_x = 0;
    int16_t centre_y = 0;
    // Each frame's first texture index, then the texture count: N + 1 bytes.
    std::vector<uint8_t> frame_starts{0, 1};
    // Default: the frame count that frame_starts gives.
    std::optional<int16_t> frame_count;
};

Bytes build_sprite(const SpritePlan& plan);

struct TextureRomPlan {
    std::vector<Bytes> textures_2d;
    std::vector<Bytes> textures_3d;
    std::vector<Bytes> sprites;
    Bytes palettes;
    // The 2D offset table as the ROM stores it, in place of the one laid out from
    // textures_2d (a damaged table over the same data).
    std::optional<Bytes> table_2d;
};

// Adds the texture, sprite and palette sections to a ROM (empty tables where a plan
// has no entries).
GameRomBuilder& add_texture_sections(GameRomBuilder& rom, const TextureRomPlan& plan);

// Installs a ROM of just these sections, brings the assets up and runs
// tex_init_textures, as `init_game` leaves the caches before anything loads.
void bring_up_textures(uint8_t* rdram, recomp_context* ctx, const TextureRomPlan& plan);

} // namespace test_support
