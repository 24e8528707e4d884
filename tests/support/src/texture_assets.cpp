/*
 * Builds textures and sprites from plans and places them in a cartridge. An image is laid out raw
 * first, frame after frame with a header before each frame's pixels, and is compressed afterwards
 * if the plan asks for it. The size helpers serve both the layout and the header fields, so the
 * two agree unless a plan overrides the frame size. Bring-up installs the sections before it
 * starts the assets and then the textures.
 */
#include "test_support/texture_assets.h"

#include "recomp/abi.h"
#include "recompiled_funcs.h"

namespace test_support {

namespace {

namespace th = game::records::texture_header;
namespace sa = game::records::sprite_asset;

void put16(Bytes& out, uint32_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

} // namespace

uint32_t texture_pixel_bytes(const TexturePlan& plan) {
    const uint32_t texels = uint32_t{plan.width} * plan.height;
    switch (plan.format) {
    case th::format_rgba32:
        return texels * 4;
    case th::format_rgba16:
    case th::format_ia16:
        return texels * 2;
    case th::format_i8:
    case th::format_ia8:
    case th::format_ci8:
        return texels;
    default:
        // The remaining formats pack two texels to a byte, rounded up over the whole image and not
        // per row: 5 x 3 texels take 8 bytes.
        return (texels + 1) / 2;
    }
}

uint32_t texture_frame_bytes(const TexturePlan& plan) {
    // The override passes through 16 unsigned bits, so -1 counts as 65535 and not as a huge 32-bit
    // size.
    return plan.frame_size ? static_cast<uint32_t>(static_cast<uint16_t>(*plan.frame_size))
                           : th::size + texture_pixel_bytes(plan);
}

Bytes texture_image(const TexturePlan& plan) {
    const uint32_t pixels = texture_pixel_bytes(plan);
    // An overridden frame size changes only the header field. The frames are still spaced by their
    // true size, so a false size cannot make them overlap or shrink the buffer.
    const uint32_t step = plan.frame_size ? th::size + pixels : texture_frame_bytes(plan);
    Bytes out(step * plan.frames, 0);
    for (uint32_t f = 0; f < plan.frames; ++f) {
        const uint32_t at = step * f;
        out[at + th::width] = plan.width;
        out[at + th::height] = plan.height;
        // Two fields share the byte: a high part of 1 and format 2 give 0x12.
        out[at + th::format] = static_cast<uint8_t>(plan.format_high << 4 | (plan.format & 0x0F));
        out[at + th::x_offset] = static_cast<uint8_t>(plan.x_offset);
        out[at + th::y_offset] = static_cast<uint8_t>(plan.y_offset);
        out[at + th::ref_count] = plan.ref_count;
        put16(out, at + th::flags, plan.flags);
        put16(out, at + th::palette, static_cast<uint16_t>(plan.palette));
        // The count sits in the high byte, so 4 frames are stored as 0x0400; a count above 255
        // would lose its upper bits.
        put16(out, at + th::frames, static_cast<uint16_t>(plan.frames << 8));
        put16(out, at + th::speed, plan.speed);
        put16(out, at + th::frame_size, static_cast<uint16_t>(texture_frame_bytes(plan)));
        out[at + th::compressed] = plan.compressed ? 1 : 0;
        for (uint32_t i = 0; i < pixels; ++i) {
            // The pattern wraps at 256 and shifts by one per frame, so a given pixel tells
            // neighbouring frames apart: seed 250, frame 1, byte 5 gives 0.
            out[at + th::pixels + i] = static_cast<uint8_t>(plan.seed + f + i);
        }
    }
    return out;
}

Bytes build_texture(const TexturePlan& plan) {
    Bytes image = texture_image(plan);
    if (!plan.compressed) {
        return image;
    }
    // The first header stays readable in front of the stream, and the stream packs the whole
    // image, that header included.
    Bytes out(image.begin(), image.begin() + th::size);
    const Bytes stream = compressed_entry(image);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes build_sprite(const SpritePlan& plan) {
    // The list of starts has one entry more than there are frames, the last one closing the final
    // frame: starts 0, 2, 5 mean two frames. An empty list gives -1.
    const auto frames = plan.frame_count ? *plan.frame_count : static_cast<int16_t>(plan.frame_starts.size() - 1);
    Bytes out(sa::frame_starts, 0);
    put16(out, sa::first_texture, static_cast<uint16_t>(plan.first_texture));
    put16(out, sa::frame_count, static_cast<uint16_t>(frames));
    put16(out, sa::centre_x, static_cast<uint16_t>(plan.centre_x));
    put16(out, sa::centre_y, static_cast<uint16_t>(plan.centre_y));
    out.insert(out.end(), plan.frame_starts.begin(), plan.frame_starts.end());
    // Rounds the size up to a multiple of four with zeros: 13 becomes 16, and 16 stays.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    return out;
}

GameRomBuilder& add_texture_sections(GameRomBuilder& rom, const TextureRomPlan& plan) {
    using namespace game::data;
    rom.offset_table(tex_section_2d_table, tex_section_2d_data, plan.textures_2d);
    if (plan.table_2d) {
        // Given after the generated offset table, so that a plan can pair a table of its own with
        // the same 2D data.
        rom.section(tex_section_2d_table, *plan.table_2d);
    }
    rom.offset_table(tex_section_3d_table, tex_section_3d_data, plan.textures_3d);
    rom.offset_table(sprite_section_table, sprite_section_data, plan.sprites);
    return rom.section(tex_section_palettes, plan.palettes);
}

void bring_up_textures(uint8_t* rdram, recomp_context* ctx, const TextureRomPlan& plan) {
    GameRomBuilder rom;
    add_texture_sections(rom, plan).install();
    bring_up_assets(rdram, ctx);
    recomp::call(tex_init_textures, rdram, ctx);
}

} // namespace test_support
