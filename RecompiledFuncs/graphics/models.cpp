// The model cache: a model id maps to one loaded ObjectModel (the decompressed asset,
// used in place), shared by reference count between the ModelInstances its users
// hold. A load inflates the model, turns its offsets into pointers, loads its
// textures, builds its normals and animations and makes the first instance.
//
// Models come from the user's ROM, so a load also checks that the compressed bytes
// fit the room behind the model, that every array lies inside the model's block and
// that batch ranges and triangle vertex indices stay inside the counts; a model that
// fails is refused like any failed load (0, counters restored, everything freed).
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

#include "cache_internal.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;
using namespace game::data;

namespace om = game::records::object_model;
namespace mi = game::records::model_instance;
namespace tb = game::records::triangle_batch;
namespace tri = game::records::triangle;

namespace {

// Pairs the table's address with the used-slot count and the capacity. Lookups go by model id in
// object_model_init and by model address in free_3d_model, so one entry has to carry both keys.
constexpr game::caches::Cache model_entries{model_cache, model_slots_used, static_cast<int32_t>(model_cache_capacity)};
// One entry of the table is never handed out: at most 69 models are cached.
constexpr int32_t model_slot_limit = static_cast<int32_t>(model_cache_capacity);
// This bit is tested before the vertex copy bit. Flags of 9 give an animated instance when the
// model has animations, and fall back to a plain copy when it has none but has normals.
constexpr uint8_t flag_animatable = 8;
constexpr uint8_t flag_vertex_copy = 1;
// In the asset these fields hold offsets from the model's start, and object_model_init adds the
// block address to each one. The addition is unconditional, so an offset of 0 becomes the model's
// own address rather than a null pointer.
constexpr uint32_t relocated_fields[] = {om::textures,     om::vertices, om::triangles,          om::batches,
                                         om::relocated_14, om::spheres,  om::animated_vertex_map};

// The sums are done in 64 bits so that a large start or length cannot wrap past the end test. With
// block 0x1000 and size 0x100, a start of 0x10F0 with 0x10 bytes just fits (0x1100 <= 0x1100),
// while 0x11 bytes fail. The start >= block test also catches an offset that wrapped when the
// block address was added.
bool inside(uint32_t block, uint32_t size, uint32_t start, uint64_t bytes) {
    return start >= block && uint64_t{start} + bytes <= uint64_t{block} + size;
}

// True when the model's arrays lie in its block and its batches and triangles name
// only vertices and triangles it has.
bool model_well_formed(const uint8_t* rdram, uint32_t model, uint32_t size) {
    const int32_t textures = read_s16(rdram, model + om::texture_count);
    const int32_t vertices = read_s16(rdram, model + om::vertex_count);
    const int32_t triangles = read_s16(rdram, model + om::triangle_count);
    const int32_t batches = read_s16(rdram, model + om::batch_count);
    // Negative counts have to go before the array checks, because multiplying them with a uint64_t
    // would turn them into enormous lengths. The size test makes the header reach past its last
    // relocated pointer, which is 4 bytes wide.
    if (size < om::animated_vertex_map + 4 || textures < 0 || vertices < 0 || triangles < 0 || batches < 0) {
        return false;
    }
    const uint32_t batch_array = read_u32(rdram, model + om::batches);
    const uint32_t triangle_array = read_u32(rdram, model + om::triangles);
    // The batch array is checked for batches + 1 entries: the one after the last batch is a
    // terminator whose first_vertex and first_triangle close the final range. With 2 batches,
    // entry 2 ends batch 1, so the loop below reads it too.
    if (!inside(model, size, read_u32(rdram, model + om::textures), uint64_t{om::texture_entry_size} * textures) ||
        !inside(model, size, read_u32(rdram, model + om::vertices), uint64_t{10} * vertices) ||
        !inside(model, size, triangle_array, uint64_t{tri::size} * triangles) ||
        !inside(model, size, batch_array, uint64_t{tb::size} * (batches + 1))) {
        return false;
    }
    for (int32_t b = 0; b < batches; ++b) {
        const uint32_t batch = batch_array + tb::size * static_cast<uint32_t>(b);
        const int32_t first_vertex = read_s16(rdram, batch + tb::first_vertex);
        const int32_t end_vertex = read_s16(rdram, batch + tb::size + tb::first_vertex);
        const int32_t first_triangle = read_s16(rdram, batch + tb::first_triangle);
        const int32_t end_triangle = read_s16(rdram, batch + tb::size + tb::first_triangle);
        // Ranges may be empty but must not run backwards, and an end may equal the count because
        // it is exclusive.
        if (first_vertex < 0 || end_vertex < first_vertex || end_vertex > vertices || first_triangle < 0 ||
            end_triangle < first_triangle || end_triangle > triangles) {
            return false;
        }
        for (int32_t t = first_triangle; t < end_triangle; ++t) {
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t index =
                    read_u8(rdram, triangle_array + tri::size * static_cast<uint32_t>(t) + tri::vertex_indices + k);
                // Triangle indices are relative to their batch's first vertex. With first_vertex
                // 20 and 25 vertices, index 4 names vertex 24 and passes, while index 5 names
                // vertex 25 and is refused. The bound is the model's total, not the end of the
                // batch.
                if (first_vertex + static_cast<int32_t>(index) >= vertices) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// Has to run before any model is requested, since object_model_init reads the count, the offset
// table, the cache and the free-slot list set up here. Both the used count and the free count
// start at 0, so the first loads take fresh slots in order.
RECOMP_FUNC void allocate_object_model_pools(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("allocate_object_model_pools", game::vram::allocate_object_model_pools);
    const auto alloc = [&](uint32_t size) {
        return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, model_table_colour_tag);
    };
    write_u32(rdram, model_cache, alloc(model_cache_capacity * game::records::cache_entry::size));
    write_u32(rdram, model_free_slots, alloc(model_free_capacity * 4));
    write_s32(rdram, model_slots_used, 0);
    write_s32(rdram, model_free_count, 0);
    const uint32_t table = recomp::call<uint32_t>(asset_table_load, rdram, ctx, model_section_table);
    write_u32(rdram, model_table, table);
    write_u32(rdram, model_first_anims, recomp::call<uint32_t>(asset_table_load, rdram, ctx, anim_section_first));
    write_u32(rdram, model_anim_table, recomp::call<uint32_t>(asset_table_load, rdram, ctx, anim_section_table));
    write_s32(rdram, model_count, game::caches::count_entries(rdram, ctx, table, model_section_table));
    write_s32(rdram, model_anim_range, 0);
    write_u32(rdram, anim_scratch, alloc(anim_scratch_size));
}

// (model id, flags) -> ModelInstance, or 0 when the model cannot be loaded.
RECOMP_FUNC void object_model_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("object_model_init", game::vram::object_model_init);
    int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t flags = arg<uint32_t>(ctx, 1);
    // An id past the end falls back to model 0 instead of failing. This comes before the cache
    // lookup, so such requests all share the one entry for id 0.
    if (id >= read_s32(rdram, model_count)) {
        id = 0;
    }
    // On a hit nothing is loaded and only a new instance is made. The count goes up after the
    // instance exists, so a failed allocation leaves the model with the same number of users as
    // before.
    if (const int32_t hit = model_entries.find_id(rdram, id); hit >= 0) {
        const uint32_t model = read_u32(rdram, model_entries.slot(rdram, hit) + game::records::cache_entry::record);
        const uint32_t instance = recomp::call<uint32_t>(model_instance_init, rdram, ctx, model, flags);
        if (instance != 0) {
            write_s16(rdram, model + om::ref_count, static_cast<int16_t>(read_s16(rdram, model + om::ref_count) + 1));
        }
        set_result(ctx, instance);
        return;
    }

    // The slot is claimed before the load, so each failure path below has to return it. Freed
    // slots are reused first, from the end of the list: a free count of 3 takes element 2 and
    // leaves a count of 2.
    const int32_t free_count = read_s32(rdram, model_free_count);
    const bool from_free_list = free_count > 0;
    int32_t slot = 0;
    if (from_free_list) {
        slot = read_s32(rdram, read_u32(rdram, model_free_slots) + 4 * static_cast<uint32_t>(free_count - 1));
        write_s32(rdram, model_free_count, free_count - 1);
    } else {
        slot = read_s32(rdram, model_slots_used);
        write_s32(rdram, model_slots_used, slot + 1);
    }
    // Undoing the claim needs nothing but the counter. Popping did not erase the slot number from
    // the free list, so raising the count exposes it again, provided nothing was pushed in
    // between.
    const auto give_slot_back = [&] {
        if (from_free_list) {
            write_s32(rdram, model_free_count, read_s32(rdram, model_free_count) + 1);
        } else {
            write_s32(rdram, model_slots_used, read_s32(rdram, model_slots_used) - 1);
        }
    };

    const uint32_t table = read_u32(rdram, model_table);
    const uint32_t offset = read_u32(rdram, table + 4 * static_cast<uint32_t>(id));
    // The table holds start offsets, so the stored length is the distance to the next entry.
    // Offsets 0x400 and 0x9C0 give 0x5C0 compressed bytes.
    const uint32_t compressed = read_u32(rdram, table + 4 * static_cast<uint32_t>(id + 1)) - offset;
    const uint32_t size = recomp::call<uint32_t>(gzip_size_uncompressed, rdram, ctx, model_section_data, offset);
    const game::inflate::InPlace asset{.inflated = size, .stored = compressed, .room = model_inflate_room};
    const uint32_t request = asset.block_size();
    // A request of 0 skips the allocator and joins the path for a failed allocation.
    const uint32_t model =
        request == 0 ? 0 : recomp::call<uint32_t>(mempool_alloc, rdram, ctx, request, model_colour_tag);
    if (model == 0) {
        give_slot_back();
        set_result(ctx, uint32_t{0});
        return;
    }
    // After a failed load the header cannot be relied on, so the block is freed directly.
    // free_model_data would walk its texture list and pointers.
    if (!asset.load(rdram, ctx, model_section_data, offset, model)) {
        recomp::call(mempool_free, rdram, ctx, model);
        give_slot_back();
        set_result(ctx, uint32_t{0});
        return;
    }

    for (const uint32_t field : relocated_fields) {
        write_u32(rdram, model + field, read_u32(rdram, model + field) + model);
    }
    write_s16(rdram, model + om::ref_count, 1);
    // Cleared before anything can be attached, because free_model_data frees whichever of these
    // are non-zero. A model rejected halfway through is then released without touching leftover
    // asset bytes.
    for (const uint32_t field : {om::collision_faces, om::collision_planes, om::normals, om::animations}) {
        write_u32(rdram, model + field, 0);
    }
    write_s16(rdram, model + om::face_count, 0);
    write_s16(rdram, model + om::animation_ticks, 0);
    write_s16(rdram, model + om::animation_count, 0);
    // Valid once each texture entry holds a loaded header or 0, since free_model_data passes every
    // non-zero entry to tex_free.
    const auto reject = [&] {
        give_slot_back();
        recomp::call(free_model_data, rdram, ctx, model);
        set_result(ctx, uint32_t{0});
    };
    if (!model_well_formed(rdram, model, size)) {
        // Nothing is attached yet: the texture list still holds asset ids.
        recomp::call(mempool_free, rdram, ctx, model);
        give_slot_back();
        set_result(ctx, uint32_t{0});
        return;
    }

    const int32_t texture_count = read_s16(rdram, model + om::texture_count);
    const uint32_t textures = read_u32(rdram, model + om::textures);
    bool textures_loaded = true;
    // The loop carries on after a failed texture so that every asset id is replaced by a header or
    // 0. Stopping early would leave ids in the list for free_model_data to treat as headers.
    for (int32_t t = 0; t < texture_count; ++t) {
        const uint32_t entry = textures + om::texture_entry_size * static_cast<uint32_t>(t);
        const uint32_t header =
            recomp::call<uint32_t>(load_texture, rdram, ctx, read_u32(rdram, entry) | game::data::tex_3d_bit);
        write_u32(rdram, entry, header);
        textures_loaded = textures_loaded && header != 0;
    }
    if (!textures_loaded) {
        reject();
        return;
    }
    const int32_t batch_count = read_s16(rdram, model + om::batch_count);
    const uint32_t batches = read_u32(rdram, model + om::batches);
    // Texture numbers in batches index the list loaded above, so with 4 textures 0 to 3 are
    // accepted, along with the untextured marker.
    for (int32_t b = 0; b < batch_count; ++b) {
        const uint8_t texture = read_u8(rdram, batches + tb::size * static_cast<uint32_t>(b) + tb::texture);
        if (texture != tb::untextured && texture >= texture_count) {
            reject();
            return;
        }
    }
    // Either call reports failure with a non-zero result, and the second is skipped if the first
    // fails. Both come before the first instance because model_instance_init picks the vertex kind
    // from the model's normals and animation count.
    if (recomp::call<int32_t>(model_init_normals, rdram, ctx, model) != 0 ||
        recomp::call<int32_t>(model_anim_init, rdram, ctx, model, id) != 0) {
        reject();
        return;
    }
    const uint32_t instance = recomp::call<uint32_t>(model_instance_init, rdram, ctx, model, flags);
    if (instance == 0) {
        reject();
        return;
    }
    model_entries.store(rdram, slot, id, model);
    // Only a fresh slot can reach the limit, since reusing a freed one leaves the used count
    // alone. With a capacity of 70, the 70th slot raises the count from 69 to 70, fails here, and
    // reject puts it back to 69, leaving the stored entry outside the used range. The instance is
    // a separate block, so it is freed first.
    if (read_s32(rdram, model_slots_used) >= model_slot_limit) {
        recomp::call(mempool_free, rdram, ctx, instance);
        reject();
        return;
    }
    write_s8(rdram, instance + mi::refresh, 0);
    set_result(ctx, instance);
}

// (model, flags) -> a new instance of a loaded model, or 0.
RECOMP_FUNC void model_instance_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("model_instance_init", game::vram::model_instance_init);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const uint32_t flags = arg<uint32_t>(ctx, 1);
    // Negative counts are taken as 0, since converted to unsigned they would blow up the size sum
    // below.
    const uint32_t vertex_count =
        static_cast<uint32_t>(std::max<int32_t>(read_s16(rdram, model + om::vertex_count), 0));
    const uint32_t animated =
        static_cast<uint32_t>(std::max<int32_t>(read_s16(rdram, model + om::animated_vertex_count), 0));
    uint8_t kind = mi::kind_shared;
    uint32_t size = mi::size;
    // An animated instance carries two full vertex buffers of 10 bytes per vertex plus 6 bytes per
    // animated vertex. With 100 vertices, 30 of them animated, that is 2000 + 180 = 2180 bytes
    // after the record, against 1000 for a plain copy and none for a shared instance.
    if ((flags & flag_animatable) != 0 && read_s16(rdram, model + om::animation_count) != 0) {
        kind = mi::kind_animated;
        size += 20 * vertex_count + 6 * animated;
    } else if ((flags & flag_vertex_copy) != 0 && read_u32(rdram, model + om::normals) != 0) {
        kind = mi::kind_copy;
        size += 10 * vertex_count;
    }
    const uint32_t instance = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, size, model_instance_colour_tag);
    if (instance == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t own = read_u32(rdram, model + om::vertices);
    // Everything an instance owns lies in its one block, straight after the record, so a single
    // free releases it. For 100 vertices the animated layout is buffer 0 at mi::size, buffer 1 at
    // +1000 and positions at +2000. A shared instance points both buffers at the model's own
    // vertices, so writing through them would change every user of the model.
    const uint32_t buffer_0 = kind == mi::kind_shared ? own : instance + mi::size;
    const uint32_t buffer_1 = kind == mi::kind_animated ? buffer_0 + 10 * vertex_count : buffer_0;
    write_u32(rdram, instance + mi::model, model);
    write_u32(rdram, instance + mi::vertex_buffer_0, buffer_0);
    write_u32(rdram, instance + mi::vertex_buffer_1, buffer_1);
    write_u32(rdram, instance + mi::positions, kind == mi::kind_animated ? buffer_1 + 10 * vertex_count : 0);
    write_s16(rdram, instance + mi::animation, -1);
    write_s16(rdram, instance + mi::keyframe, -1);
    for (uint32_t i = 0; i < 3; ++i) {
        write_s16(rdram, instance + mi::header_values + 2 * i, 0);
    }
    write_u8(rdram, instance + mi::vertex_kind, kind);
    write_u8(rdram, instance + mi::buffer_toggle, 0);
    write_s8(rdram, instance + mi::refresh, 0);
    // Private buffers start as copies of the model's vertices. For kind_copy both pointers name
    // the same buffer, so the second pass merely repeats the first.
    if (kind != mi::kind_shared) {
        for (const uint32_t buffer : {buffer_0, buffer_1}) {
            for (uint32_t b = 0; b < 10 * vertex_count; ++b) {
                write_u8(rdram, buffer + b, read_u8(rdram, own + b));
            }
        }
    }
    set_result(ctx, instance);
}

// Drops one user of the model and frees the instance. When the last user goes, the model and its
// attachments are freed and its cache slot becomes reusable. A zero instance is ignored.
RECOMP_FUNC void free_3d_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_3d_model", game::vram::free_3d_model);
    const uint32_t instance = arg<uint32_t>(ctx, 0);
    if (instance == 0) {
        return;
    }
    const uint32_t model = read_u32(rdram, instance + mi::model);
    const int32_t users = read_s16(rdram, model + om::ref_count) - 1;
    write_s16(rdram, model + om::ref_count, static_cast<int16_t>(users));
    if (users <= 0) {
        // The slot is found by the model's address, so this must come before release clears the
        // entry. A model that is not in the table is still freed; it just has no slot to return.
        const int32_t slot = model_entries.find_record(rdram, model);
        recomp::call(free_model_data, rdram, ctx, model);
        if (slot >= 0) {
            // Pushes the slot where object_model_init pops it: with a free count of 2 it goes into
            // element 2 and the count becomes 3. The used count is not lowered, as slots in the
            // middle of the table can be freed.
            const int32_t free_count = read_s32(rdram, model_free_count);
            write_s32(rdram, read_u32(rdram, model_free_slots) + 4 * static_cast<uint32_t>(free_count), slot);
            write_s32(rdram, model_free_count, free_count + 1);
            model_entries.release(rdram, slot);
        }
    }
    recomp::call(mempool_free, rdram, ctx, instance);
}

// Frees a model with whatever is attached to it, finished or not, by skipping zero pointers. It
// leaves the cache table and the slot counters alone; free_3d_model and object_model_init's reject
// look after those.
RECOMP_FUNC void free_model_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_model_data", game::vram::free_model_data);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const int32_t texture_count = read_s16(rdram, model + om::texture_count);
    const uint32_t textures = read_u32(rdram, model + om::textures);
    for (int32_t t = 0; t < texture_count; ++t) {
        const uint32_t header = read_u32(rdram, textures + om::texture_entry_size * static_cast<uint32_t>(t));
        if (header != 0) {
            recomp::call(tex_free, rdram, ctx, header);
        }
    }
    for (const uint32_t field : {om::collision_faces, om::collision_planes, om::normals}) {
        if (const uint32_t block = read_u32(rdram, model + field); block != 0) {
            recomp::call(mempool_free, rdram, ctx, block);
        }
    }
    if (const uint32_t animations = read_u32(rdram, model + om::animations); animations != 0) {
        const int32_t count = read_s16(rdram, model + om::animation_count);
        // Entries get no zero test here, so animation_count must cover only those with a loaded
        // block. Each pointer lies 4 bytes into its allocation, hence the step back before
        // freeing.
        for (int32_t a = 0; a < count; ++a) {
            const uint32_t data =
                read_u32(rdram, animations + game::records::model_animation::size * static_cast<uint32_t>(a));
            recomp::call(mempool_free, rdram, ctx, data - 4);
        }
        recomp::call(mempool_free, rdram, ctx, animations);
    }
    // The model block goes last, because the texture list and all the attachment pointers are read
    // out of it.
    recomp::call(mempool_free, rdram, ctx, model);
}

// Stores the argument unchecked, replacing the 0 set by allocate_object_model_pools.
RECOMP_FUNC void model_anim_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("model_anim_offset", game::vram::model_anim_offset);
    write_s32(rdram, model_anim_range, arg<int32_t>(ctx, 0));
}
