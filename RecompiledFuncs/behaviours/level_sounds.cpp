// Sound points, sound lines and reverb areas: level objects that hand the positioned
// sound service one source, one line vertex or one area vertex each and free
// themselves at once. What they register lives on in the service until the level's
// sounds are reset; the sound point's handle word stays in the object's own memory,
// which the service never reads or writes again (these point kinds are never removed
// by the service on their own).
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;
using recomp::read_u16;
using recomp::read_u8;
using recomp::write_u16;
using recomp::write_u8;

namespace {

namespace obj = game::records::object;
namespace entry_rec = game::records::level_object_entry;

struct EntryPosition {
    float x, y, z;
};
EntryPosition entry_position(const uint8_t* rdram, uint32_t entry) {
    return {static_cast<float>(recomp::read_s16(rdram, entry + entry_rec::x)),
            static_cast<float>(recomp::read_s16(rdram, entry + entry_rec::y)),
            static_cast<float>(recomp::read_s16(rdram, entry + entry_rec::z))};
}
uint32_t data_of(const uint8_t* rdram, uint32_t object) {
    return game::objects::word(rdram, object + obj::behaviour_data);
}

constexpr uint8_t point_looped = 9, point_once = 10;

} // namespace

// (point object, entry)
RECOMP_FUNC void obj_init_audio(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_audio", game::vram::obj_init_audio);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t d = data_of(rdram, object);
    write_u16(rdram, d + 0x00, read_u16(rdram, entry + 8));  // sound number
    write_u16(rdram, d + 0x02, read_u16(rdram, entry + 10)); // range
    write_u8(rdram, d + 0x04, read_u8(rdram, entry + 12));   // volume
    write_u8(rdram, d + 0x05, read_u8(rdram, entry + 13));
    write_u8(rdram, d + 0x06, read_u8(rdram, entry + 14)); // pitch
    write_u8(rdram, d + 0x0C, read_u8(rdram, entry + 15));
    write_u8(rdram, d + 0x0D, read_u8(rdram, entry + 16)); // priority
    recomp::write_u32(rdram, d + 0x08, 0);                 // handle word
    const uint16_t sound = read_u16(rdram, d + 0x00);
    const bool looped = recomp::call<int32_t>(sound_is_looped, rdram, ctx, sound) != 0;
    const EntryPosition p = entry_position(rdram, entry);
    recomp::call(audspat_point_create, rdram, ctx, sound, p.x, p.y, p.z, looped ? point_looped : point_once,
                 read_u8(rdram, d + 0x05), read_u8(rdram, d + 0x04), read_u16(rdram, d + 0x02),
                 read_u8(rdram, d + 0x0C), read_u8(rdram, d + 0x06), read_u8(rdram, d + 0x0D), d + 0x08);
    recomp::call(free_object, rdram, ctx, object);
}

// (line vertex object, entry)
RECOMP_FUNC void obj_init_audioline(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_audioline", game::vram::obj_init_audioline);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t d = data_of(rdram, object);
    write_u8(rdram, d + 0x00, read_u8(rdram, entry + 8));    // kind
    write_u16(rdram, d + 0x02, read_u16(rdram, entry + 10)); // sound number
    write_u16(rdram, d + 0x04, read_u16(rdram, entry + 14)); // range
    recomp::write_f32(rdram, d + 0x08, 0.0f);
    write_u8(rdram, d + 0x0C, read_u8(rdram, entry + 12)); // line index
    write_u8(rdram, d + 0x0D, read_u8(rdram, entry + 13)); // vertex index
    write_u8(rdram, d + 0x0E, read_u8(rdram, entry + 9));  // volume
    write_u8(rdram, d + 0x0F, read_u8(rdram, entry + 16)); // minimum volume
    write_u8(rdram, d + 0x10, read_u8(rdram, entry + 17)); // pitch
    write_u8(rdram, d + 0x11, read_u8(rdram, entry + 18)); // fall-off
    write_u8(rdram, d + 0x12, read_u8(rdram, entry + 19)); // priority
    const EntryPosition p = entry_position(rdram, entry);
    recomp::call(audspat_line_add_vertex, rdram, ctx, read_u8(rdram, d + 0x00), read_u16(rdram, d + 0x02), p.x, p.y,
                 p.z, read_u8(rdram, d + 0x0F), read_u8(rdram, d + 0x0E), read_u8(rdram, d + 0x10),
                 read_u8(rdram, d + 0x12), read_u16(rdram, d + 0x04), read_u8(rdram, d + 0x11),
                 read_u8(rdram, d + 0x0C), read_u8(rdram, d + 0x0D));
    recomp::call(free_object, rdram, ctx, object);
}

// (area vertex object, entry)
RECOMP_FUNC void obj_init_audioreverb(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_audioreverb", game::vram::obj_init_audioreverb);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t d = data_of(rdram, object);
    write_u16(rdram, d + 0x02, read_u8(rdram, entry + 8)); // reverb amount
    write_u8(rdram, d + 0x04, read_u8(rdram, entry + 9));  // area index
    write_u8(rdram, d + 0x05, read_u8(rdram, entry + 10)); // vertex index
    const EntryPosition p = entry_position(rdram, entry);
    recomp::call(audspat_reverb_add_vertex, rdram, ctx, p.x, p.y, p.z, static_cast<uint8_t>(read_u16(rdram, d + 0x02)),
                 read_u8(rdram, d + 0x04), read_u8(rdram, d + 0x05));
    recomp::call(free_object, rdram, ctx, object);
}
