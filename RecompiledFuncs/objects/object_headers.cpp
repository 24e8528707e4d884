// Object headers: loaded from the ROM on first use into the object pool, shared by
// every object of a kind through a one-byte reference count per header id, and freed
// when the last object lets go.
//
// A header is outside input: before its list offsets become pointers, the fixed
// fields and each list it counts (models, attachments, emitters, lights) must lie
// inside the header's bytes, else the load fails as an exhausted pool does. A count
// at 255 refuses one more reference rather than wrapping to 0.
#include <cstdint>
#include <cstdio>

#include "object_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;

constexpr uint32_t max_references = 255;
constexpr uint32_t list_fields[] = {hdr::model_list, hdr::attachment_list, hdr::attach_points, hdr::emitter_list,
                                    hdr::light_list};

// Null when every counted list lies inside the header's `size` bytes.
const char* check_header(const uint8_t* rdram, uint32_t block, uint32_t size) {
    if (size < hdr::size) {
        return "shorter than its fixed fields";
    }
    struct List {
        uint32_t field, count, entry;
    };
    uint32_t attachments = header_u8(rdram, block, hdr::attachment_count);
    if (attachments > hdr::max_attachments) {
        attachments = 0; // no attachment record is made for such a count
    }
    const List lists[] = {
        {hdr::model_list, header_u8(rdram, block, hdr::model_count), hdr::model_entry_size},
        {hdr::attachment_list, attachments, hdr::attachment_entry_size},
        {hdr::emitter_list, header_u8(rdram, block, hdr::emitter_count), hdr::emitter_entry_size},
        {hdr::light_list, header_u8(rdram, block, hdr::light_count), hdr::light_entry_size},
    };
    for (const List& l : lists) {
        if (l.count != 0 && uint64_t{word(rdram, block + l.field)} + uint64_t{l.count} * l.entry > size) {
            return "a list runs past the header";
        }
    }
    return nullptr;
}

} // namespace

// (id) -> the header, or 0 when it cannot be had. The caller has brought id into range.
RECOMP_FUNC void load_object_header(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_object_header", game::vram::load_object_header);
    const uint32_t id = arg<uint32_t>(ctx, 0);
    const uint32_t reference = word(rdram, header_references) + id;
    const uint32_t pointer = word(rdram, header_pointers) + 4 * id;
    const uint32_t count = recomp::read_u8(rdram, reference);
    if (count >= max_references) {
        std::fprintf(stderr, "[Objects] header %u already has 255 objects: spawn refused\n", id);
        set_result(ctx, uint32_t{0});
        return;
    }
    if (count != 0) {
        recomp::write_u8(rdram, reference, static_cast<uint8_t>(count + 1));
        set_result(ctx, word(rdram, pointer));
        return;
    }
    const uint32_t offsets = word(rdram, header_offsets);
    const uint32_t start = word(rdram, offsets + 4 * id);
    const uint32_t end = word(rdram, offsets + 4 * id + 4);
    if (end <= start || end - start > static_cast<uint32_t>(object_pool_size)) {
        std::fprintf(stderr, "[Objects] header %u has no sound size in the offset table\n", id);
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t size = end - start;
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_pool, rdram, ctx, word(rdram, object_pool), size);
    if (block == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const int32_t loaded = recomp::call<int32_t>(asset_load, rdram, ctx, headers_section, block, start, size);
    const char* reason = loaded == static_cast<int32_t>(size) ? check_header(rdram, block, size) : "outside the ROM";
    if (reason != nullptr) {
        std::fprintf(stderr, "[Objects] header %u refused: %s\n", id, reason);
        recomp::call(mempool_free, rdram, ctx, block);
        set_result(ctx, uint32_t{0});
        return;
    }
    for (const uint32_t field : list_fields) {
        recomp::write_u32(rdram, block + field, word(rdram, block + field) + block);
    }
    recomp::write_u32(rdram, pointer, block);
    recomp::write_u8(rdram, reference, 1);
    set_result(ctx, block);
}

// (id): one reference fewer; the last frees the block. The pointer stays; a count of
// 0 makes the next load read the header again.
RECOMP_FUNC void try_free_object_header(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("try_free_object_header", game::vram::try_free_object_header);
    const uint32_t id = arg<uint32_t>(ctx, 0);
    const uint32_t reference = word(rdram, header_references) + id;
    const uint32_t count = recomp::read_u8(rdram, reference);
    if (count == 0) {
        return;
    }
    recomp::write_u8(rdram, reference, static_cast<uint8_t>(count - 1));
    if (count == 1) {
        recomp::call(mempool_free, rdram, ctx, word(rdram, word(rdram, header_pointers) + 4 * id));
    }
}
