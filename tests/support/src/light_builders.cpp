/*
 * Builds the byte images of lights from plans: a level's light entry, a header's light entry and a
 * table of colour keys. Each function fills a zeroed image through the big-endian put_ helpers of
 * the level model builder, so bytes that a plan does not cover stay zero.
 */
#include "test_support/light_builders.h"

#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"

namespace test_support {

namespace lle = game::records::level_light_entry;
namespace hle = game::records::header_light_entry;
namespace lct = game::records::light_colour_table;

Bytes level_light_entry(const LevelLightPlan& plan) {
    Bytes image(lle::size + 3, 0);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        put_u16(image, game::records::level_object_entry::x + 2 * axis, static_cast<uint16_t>(plan.position[axis]));
    }
    // Two fields share the byte, and falloff is cut to 4 bits so that it cannot spill into kind:
    // kind 2 with falloff 3 gives 0x23.
    put_u8(image, lle::kind_falloff, static_cast<uint8_t>(plan.kind << 4 | (plan.falloff & 0x0F)));
    // Here the split is 3 bits and 5: type 1 with mask 0x1F gives 0x3F.
    put_u8(image, lle::type_mask, static_cast<uint8_t>(plan.type << 5 | (plan.mask & 0x1F)));
    for (uint32_t c = 0; c < 4; ++c) {
        put_u8(image, lle::colour + c, plan.colour[c]);
    }
    put_u16(image, lle::radius, static_cast<uint16_t>(plan.radius));
    put_u16(image, lle::half_height, static_cast<uint16_t>(plan.half_height));
    put_u16(image, lle::half_depth, static_cast<uint16_t>(plan.half_depth));
    put_u16(image, lle::yaw, static_cast<uint16_t>(plan.yaw));
    put_u16(image, lle::pitch, static_cast<uint16_t>(plan.pitch));
    put_u16(image, lle::yaw_change, static_cast<uint16_t>(plan.yaw_change));
    put_u16(image, lle::pitch_change, static_cast<uint16_t>(plan.pitch_change));
    put_u8(image, lle::table, plan.table);
    return image;
}

Bytes header_light_entry(const HeaderLightPlan& plan) {
    Bytes image(hle::size, 0);
    put_u8(image, hle::yaw, plan.yaw);
    put_u8(image, hle::pitch, plan.pitch);
    for (uint32_t c = 0; c < 4; ++c) {
        put_u8(image, hle::colour + c, plan.colour[c]);
    }
    put_u16(image, hle::misc_table, plan.misc_table);
    // In this record kind shares its byte with the enabled bits; type, falloff and mask each have
    // a whole byte, unlike in the level's entry.
    put_u8(image, hle::kind_enabled, static_cast<uint8_t>(plan.kind << 4 | (plan.enabled & 0x0F)));
    put_u8(image, hle::type, plan.type);
    put_u8(image, hle::falloff, plan.falloff);
    put_u8(image, hle::mask, plan.mask);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        put_u16(image, hle::offset + 2 * axis, static_cast<uint16_t>(plan.offset[axis]));
    }
    put_u16(image, hle::radius, plan.radius);
    put_u16(image, hle::half_height, plan.half_height);
    put_u16(image, hle::half_depth, plan.half_depth);
    return image;
}

Bytes light_colour_table(const std::vector<ColourKey>& keys) {
    // Sized exactly for the keys. With none, the table is just its head with a count of zero.
    Bytes image(lct::entries + lct::entry_size * keys.size(), 0);
    put_u32(image, lct::count, static_cast<uint32_t>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t at = lct::entries + lct::entry_size * static_cast<uint32_t>(i);
        put_u8(image, at, keys[i].red);
        put_u8(image, at + 1, keys[i].green);
        put_u8(image, at + 2, keys[i].blue);
        put_u8(image, at + 3, keys[i].intensity);
        // Each key carries its own duration; nothing is added up over the table.
        put_u32(image, at + lct::duration, keys[i].duration);
    }
    return image;
}

} // namespace test_support
