// The particle system's shared state: the ParticleTable and ParticleBehaviour asset
// tables loaded once per run, a level's pools with their prebuilt models and the
// shared vertex and triangle buffers, the preloaded particle sprites, the set-up and
// switching of emitters, and the table browsing.
//
// The table and behaviour indices an emitter is given by an object header are taken
// as 0 when they are out of range, an emitter is left alone while no behaviours are
// loaded, and a point emitter's sequence holds at least one particle, so bad header
// data cannot reach past the tables or size an empty array. A damaged pair of tables
// (an offset list without its end, an offset whose record lies outside its data) is
// refused with one report before anything of it is rewritten, and neither pair stays:
// the game then runs without particles.
#include <array>
#include <cstdint>
#include <cstdio>

#include "particle_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::particles;

// For triangles, rectangles, sprites, lines and points, in that order.
constexpr std::array<int32_t, 5> default_capacities{16, 16, 208, 160, 64};
// The order must match the default capacities and the arguments of init_particle_buffers, since
// one index runs through all three.
constexpr std::array<pd::Pool, 5> pools{pd::triangle_pool, pd::rectangle_pool, pd::sprite_pool, pd::line_pool,
                                        pd::point_pool};
constexpr uint8_t triangle_flags = 0x40;
// Serves twice: as the end of an offset list and as the mark of a behaviour without a colour
// cycle.
constexpr uint32_t end_marker = 0xFFFFFFFF;

uint32_t load_table(uint8_t* rdram, recomp_context* ctx, int32_t section) {
    return recomp::call<uint32_t>(::asset_table_load, rdram, ctx, section);
}
// Clears the variable along with the block, so freeing twice does nothing. The reset functions
// rely on this and call it whether or not anything is loaded.
void free_block(uint8_t* rdram, recomp_context* ctx, uint32_t variable) {
    const uint32_t block = word(rdram, variable);
    if (block != 0) {
        recomp::call(::mempool_free, rdram, ctx, block);
        recomp::write_u32(rdram, variable, 0);
    }
}

uint32_t section_size(uint8_t* rdram, recomp_context* ctx, int32_t section) {
    return recomp::call<uint32_t>(::asset_table_size, rdram, ctx, section);
}

// An offset section, its data section, where the pair is kept and the size of its records.
struct Pair {
    // Used only in the report of a refused pair.
    const char* name;
    int32_t offsets_section, data_section;
    // Console addresses of the variables that receive the list, the data and the count, not the
    // values themselves.
    uint32_t list_var, data_var, count_var;
    uint32_t record_size;
};
constexpr Pair table_pair{"tables",       pd::table_offsets_section, pd::tables_section, pd::table_list,
                          pd::table_data, pd::table_count,           tbl::size};
constexpr Pair behaviour_pair{"behaviours",
                              pd::behaviour_offsets_section,
                              pd::behaviours_section,
                              pd::behaviour_list,
                              pd::behaviour_data,
                              pd::behaviour_count,
                              beh::size};

// Loads an offset section and its data section; the offsets become addresses.
// The offset list holds n + 1 offsets then -1; the count is n (-1 for an empty list).
// The list is read only as far as its section holds words, and an offset whose record
// would not lie inside the data section is never made an address: either refuses the
// pair before anything is rewritten. Returns why it was refused, or nullptr.
const char* load_pair(uint8_t* rdram, recomp_context* ctx, const Pair& pair) {
    const uint32_t list = load_table(rdram, ctx, pair.offsets_section);
    // Stored before any check, so that free_particle_assets can find and free the block when the
    // pair is refused.
    recomp::write_u32(rdram, pair.list_var, list);
    if (list == 0) {
        return "its offsets could not be loaded";
    }
    const uint32_t words = section_size(rdram, ctx, pair.offsets_section) / 4;
    uint32_t end = 0;
    // With offsets 0, 0x20, 0x40 and then the end mark, the end is 3 and the count 2: the last
    // offset closes the list and names no record.
    while (end < words && word(rdram, list + 4 * end) != end_marker) {
        ++end;
    }
    if (end == words) {
        return "its offsets have no end";
    }
    const int32_t count = static_cast<int32_t>(end) - 1;
    const uint32_t data = load_table(rdram, ctx, pair.data_section);
    recomp::write_u32(rdram, pair.data_var, data);
    // Missing data matters only when there are records to find in it.
    if (data == 0 && count > 0) {
        return "its records could not be loaded";
    }
    const uint32_t data_size = section_size(rdram, ctx, pair.data_section);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = word(rdram, list + 4 * static_cast<uint32_t>(i));
        // Compares by subtracting only after the offset is known to be within the data, so nothing
        // can wrap round. With 100 bytes of data and records of 40, offset 60 passes and 61 is
        // refused.
        if (offset > data_size || data_size - offset < pair.record_size) {
            return "an offset lies outside its records";
        }
    }
    // Written only once every offset has passed. On a refusal the count keeps its old value, which
    // is why init_particle_assets zeroes both.
    recomp::write_s32(rdram, pair.count_var, count);
    // Only the n record offsets become addresses; the closing offset and the end mark stay as
    // loaded. Doing it twice would add the base twice, so it must run once per load.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = list + 4 * static_cast<uint32_t>(i);
        recomp::write_u32(rdram, entry, word(rdram, entry) + data);
    }
    return nullptr;
}

uint32_t alloc(uint8_t* rdram, recomp_context* ctx, int32_t size, uint32_t tag) {
    return recomp::call<uint32_t>(::mempool_alloc_safe, rdram, ctx, size, tag);
}

// Model vertices lie flat at z = 0 and start as opaque white.
void write_vertex(uint8_t* rdram, uint32_t v, int16_t x, int16_t y) {
    recomp::write_s16(rdram, v + vtx::x, x);
    recomp::write_s16(rdram, v + vtx::y, y);
    recomp::write_s16(rdram, v + vtx::z, 0);
    for (const uint32_t c : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
        recomp::write_u8(rdram, v + c, 0xFF);
    }
}
// Sets colours alone; the positions of line and point vertices are not filled in here.
void white_vertices(uint8_t* rdram, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        for (const uint32_t c : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
            recomp::write_u8(rdram, first + vtx::size * i + c, 0xFF);
        }
    }
}
// A triangle takes 16 bytes: the flags, three vertex indices, then a pair of texture coordinates
// for each corner.
void write_triangle(uint8_t* rdram, uint32_t t, uint8_t a, uint8_t b, uint8_t c) {
    recomp::write_u8(rdram, t + 0, triangle_flags);
    recomp::write_u8(rdram, t + 1, a);
    recomp::write_u8(rdram, t + 2, b);
    recomp::write_u8(rdram, t + 3, c);
}
// Texture coordinate of corner c of a Triangle: u at +4 + 4c, v at +6 + 4c.
void set_u(uint8_t* rdram, uint32_t t, uint32_t corner, int32_t value) {
    recomp::write_s16(rdram, t + 4 + 4 * corner, static_cast<int16_t>(value));
}
void set_v(uint8_t* rdram, uint32_t t, uint32_t corner, int32_t value) {
    recomp::write_s16(rdram, t + 6 + 4 * corner, static_cast<int16_t>(value));
}

// The model keeps addresses into the shared buffers, not copies, so it is good only as long as
// they are.
void set_model(uint8_t* rdram, uint32_t model, int16_t vertices, int16_t triangles, uint32_t vertex_address,
               uint32_t triangle_address) {
    recomp::write_s16(rdram, model + mdl::vertex_count, vertices);
    recomp::write_s16(rdram, model + mdl::triangle_count, triangles);
    recomp::write_u32(rdram, model + mdl::vertices, vertex_address);
    recomp::write_u32(rdram, model + mdl::triangles, triangle_address);
}

struct ModelArgs {
    // The vertex cursor is the address of a word that holds the next unused vertex. The third
    // argument is such a cursor for triangles and rectangles, but for lines and points it is the
    // address of the triangles themselves.
    uint32_t model, vertex_cursor, triangle_cursor;
};
ModelArgs model_args(recomp_context* ctx) {
    return {arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2)};
}

// The texture of a particle's model with its width and height less one, in texels.
struct TextureSize {
    // Less one, so that the far edge of the shape falls on the last texel: a width of 32 gives 31.
    int32_t w1, h1;
    uint32_t triangles;
};
// The model must already have its texture; the builders in this file set only vertices and
// triangles.
TextureSize texture_size(const uint8_t* rdram, uint32_t p) {
    const uint32_t model = word(rdram, p + pt::model);
    const uint32_t texture = word(rdram, model + mdl::texture);
    return {recomp::read_u8(rdram, texture + tex::width) - 1, recomp::read_u8(rdram, texture + tex::height) - 1,
            word(rdram, model + mdl::triangles)};
}

// Copies the three starting angles from the behaviour, so the emitter can change its own without
// touching the record that others share.
void emitter_general_angles(uint8_t* rdram, uint32_t emitter, uint32_t b) {
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_s16(rdram, emitter + em::position_angles + 2 * i,
                          s16_at(rdram, b + beh::position_angles + 2 * i));
    }
}
void emitter_general_velocity(uint8_t* rdram, uint32_t emitter, uint32_t b) {
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_s16(rdram, emitter + em::velocity_angles + 2 * i,
                          s16_at(rdram, b + beh::velocity_angles + 2 * i));
    }
}

// Browsing: entry `index` of a list, clamped to the last; the stepping versions wrap.
// A list with no entries gives 0 and leaves the index as it was.
uint32_t browse_at(const uint8_t* rdram, uint32_t list_var, uint32_t count_var, int32_t index) {
    const int32_t count = recomp::read_s32(rdram, count_var);
    if (count <= 0) {
        return 0;
    }
    // Index 9 in a list of 4 gives entry 3. The result is the address of the record, as load_pair
    // has turned the offsets into addresses.
    const int32_t i = index < count ? index : count - 1;
    return word(rdram, word(rdram, list_var) + 4 * static_cast<uint32_t>(i));
}
// The index lives in console memory and is written back, so repeated calls go on from where the
// last one stopped.
uint32_t browse_step(uint8_t* rdram, uint32_t list_var, uint32_t count_var, uint32_t index_address, int32_t step) {
    const int32_t count = recomp::read_s32(rdram, count_var);
    if (count <= 0) {
        return 0;
    }
    int32_t i = recomp::read_s32(rdram, index_address) + step;
    // Loops instead of a single correction, so a stored index far outside the list is brought back
    // as well. With 5 entries, 4 plus 1 becomes 0 and 0 minus 1 becomes 4.
    while (i >= count) {
        i -= count;
    }
    while (i < 0) {
        i += count;
    }
    recomp::write_s32(rdram, index_address, i);
    return word(rdram, word(rdram, list_var) + 4 * static_cast<uint32_t>(i));
}

} // namespace

RECOMP_FUNC void free_particle_assets(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_particle_assets", game::vram::free_particle_assets);
    // Clears the four block variables but not the two counts; init_particle_assets resets those
    // itself when it refuses a pair.
    for (const uint32_t variable : {pd::table_data, pd::table_list, pd::behaviour_data, pd::behaviour_list}) {
        free_block(rdram, ctx, variable);
    }
}

RECOMP_FUNC void init_particle_assets(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_particle_assets", game::vram::init_particle_assets);
    // Releases what an earlier call loaded, as the loads below overwrite the variables that hold
    // the blocks.
    recomp::call(::free_particle_assets, rdram, ctx);
    for (const Pair& pair : {table_pair, behaviour_pair}) {
        if (const char* refused = load_pair(rdram, ctx, pair)) {
            // Emitters need both tables: the game goes on without particles.
            std::fprintf(stderr, "[Particles] the particle %s of sections %d and %d refused: %s\n", pair.name,
                         pair.offsets_section, pair.data_section, refused);
            // Also drops the first pair when it is the second that was refused, so there is never
            // one without the other.
            recomp::call(::free_particle_assets, rdram, ctx);
            // Zero counts are what the rest goes by: emitter_init_with_pos returns at once and the
            // browsing functions give 0.
            recomp::write_s32(rdram, pd::table_count, 0);
            recomp::write_s32(rdram, pd::behaviour_count, 0);
            return;
        }
    }
    const int32_t count = recomp::read_s32(rdram, pd::behaviour_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t cycle = behaviour_address(rdram, i) + beh::colour_cycle;
        const uint32_t id = word(rdram, cycle);
        // The field holds an asset number as loaded and is replaced by the asset's address. That
        // can be done only once per load, since afterwards the number is gone; the mark for no
        // cycle is left in place.
        if (id != end_marker) {
            recomp::write_u32(rdram, cycle, recomp::call<uint32_t>(get_misc_asset, rdram, ctx, id));
        }
    }
}

RECOMP_FUNC void init_triangle_particle_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_triangle_particle_model", game::vram::init_triangle_particle_model);
    const auto [model, vertex_cursor, triangle_cursor] = model_args(ctx);
    const uint32_t v = word(rdram, vertex_cursor);
    const uint32_t t = word(rdram, triangle_cursor);
    for (uint32_t i = 0; i < 3; ++i) {
        // Positions come from a fixed table of 16-bit x and y pairs, 4 bytes to a vertex.
        write_vertex(rdram, v + vtx::size * i, s16_at(rdram, pd::triangle_positions + 4 * i),
                     s16_at(rdram, pd::triangle_positions + 4 * i + 2));
    }
    set_model(rdram, model, 3, 1, v, t);
    // Corner 0 uses vertex 2 and corner 2 uses vertex 0; set_triangle_texture_coords counts by
    // corner, so the two must be kept in step.
    write_triangle(rdram, t, 2, 1, 0);
    // Moves past the three vertices and the one triangle used, so the next model starts right
    // behind this one in the shared buffers.
    recomp::write_u32(rdram, vertex_cursor, v + 3 * vtx::size);
    recomp::write_u32(rdram, triangle_cursor, t + 16);
}

RECOMP_FUNC void init_rectangle_particle_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_rectangle_particle_model", game::vram::init_rectangle_particle_model);
    const auto [model, vertex_cursor, triangle_cursor] = model_args(ctx);
    const uint32_t v = word(rdram, vertex_cursor);
    const uint32_t t = word(rdram, triangle_cursor);
    for (uint32_t i = 0; i < 4; ++i) {
        write_vertex(rdram, v + vtx::size * i, s16_at(rdram, pd::rectangle_positions + 4 * i),
                     s16_at(rdram, pd::rectangle_positions + 4 * i + 2));
    }
    set_model(rdram, model, 4, 2, v, t);
    // The two triangles share the edge between vertices 3 and 1.
    write_triangle(rdram, t, 3, 1, 0);
    // Only the coordinates that are zero for any texture are written here, six of the twelve. The
    // other six depend on the texture's size and come from set_rectangle_texture_coords.
    set_u(rdram, t, 0, 0);
    set_v(rdram, t, 1, 0);
    set_u(rdram, t, 2, 0);
    set_v(rdram, t, 2, 0);
    write_triangle(rdram, t + 16, 3, 2, 1);
    set_u(rdram, t + 16, 0, 0);
    set_v(rdram, t + 16, 2, 0);
    // Four vertices and two triangles of 16 bytes each, the share that init_particle_buffers
    // reserves for a rectangle.
    recomp::write_u32(rdram, vertex_cursor, v + 4 * vtx::size);
    recomp::write_u32(rdram, triangle_cursor, t + 32);
}

RECOMP_FUNC void init_line_particle_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_line_particle_model", game::vram::init_line_particle_model);
    const auto [model, vertex_cursor, triangles] = model_args(ctx);
    const uint32_t v = word(rdram, vertex_cursor);
    // Six vertices of its own, while its four triangles are one fixed set used by every line; that
    // is why only the vertex cursor moves.
    white_vertices(rdram, v, 6);
    set_model(rdram, model, 6, 4, v, triangles);
    recomp::write_u32(rdram, vertex_cursor, v + 6 * vtx::size);
}

RECOMP_FUNC void init_point_particle_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_point_particle_model", game::vram::init_point_particle_model);
    const auto [model, vertex_cursor, triangles] = model_args(ctx);
    const uint32_t v = word(rdram, vertex_cursor);
    // Takes 16 vertices although the model is given a count of 8. The cursor must move by all 16,
    // as the buffer is sized with 16 for each point.
    white_vertices(rdram, v, 16);
    set_model(rdram, model, 8, 8, v, triangles);
    recomp::write_u32(rdram, vertex_cursor, v + 16 * vtx::size);
}

RECOMP_FUNC void set_triangle_texture_coords(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_triangle_texture_coords", game::vram::set_triangle_texture_coords);
    const auto [w1, h1, t] = texture_size(rdram, arg<uint32_t>(ctx, 0));
    // Texture coordinates count 32 to a texel, so 16 times the width is the middle of the top
    // edge. A 32 by 32 texture gives (496, 0), (0, 992) and (992, 992).
    set_u(rdram, t, 0, w1 * 16);
    set_v(rdram, t, 0, 0);
    set_u(rdram, t, 1, 0);
    set_v(rdram, t, 1, h1 * 32);
    set_u(rdram, t, 2, w1 * 32);
    set_v(rdram, t, 2, h1 * 32);
}

RECOMP_FUNC void set_rectangle_texture_coords(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_rectangle_texture_coords", game::vram::set_rectangle_texture_coords);
    const auto [w1, h1, t] = texture_size(rdram, arg<uint32_t>(ctx, 0));
    // Fills in the six values left open by init_rectangle_particle_model. For a texture 32 wide
    // and 16 high, u is 992 and v is 480; both triangles then agree at the vertices they share.
    set_v(rdram, t, 0, h1 * 32);
    set_u(rdram, t, 1, w1 * 32);
    set_v(rdram, t + 16, 0, h1 * 32);
    set_u(rdram, t + 16, 1, w1 * 32);
    set_v(rdram, t + 16, 1, h1 * 32);
    set_u(rdram, t + 16, 2, w1 * 32);
}

RECOMP_FUNC void free_particle_buffers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_particle_buffers", game::vram::free_particle_buffers);
    // A pool's models lie in the same block behind its records, so they go with it. A pool that
    // was never given a block is passed over.
    for (const pd::Pool& pool : pools) {
        free_block(rdram, ctx, pool.base);
    }
}

RECOMP_FUNC void free_particle_vertices_triangles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_particle_vertices_triangles",
                                       game::vram::free_particle_vertices_triangles);
    // The models in the pools point into these two buffers, so the pools must not be used after
    // this until they are built again.
    free_block(rdram, ctx, pd::vertex_buffer);
    free_block(rdram, ctx, pd::triangle_buffer);
}

RECOMP_FUNC void particle_free_dummy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("particle_free_dummy", game::vram::particle_free_dummy);
    const uint32_t sprites = word(rdram, pd::preloaded_sprites);
    // Nothing is preloaded, and the count may be left over from before, so it is not looked at.
    if (sprites == 0) {
        return;
    }
    const int32_t count = recomp::read_s32(rdram, pd::preloaded_sprite_count);
    // The sprites go before the list, as the list holds the only addresses used to release them.
    for (int32_t i = 0; i < count; ++i) {
        recomp::call(::sprite_free, rdram, ctx, word(rdram, sprites + 4 * static_cast<uint32_t>(i)));
    }
    free_block(rdram, ctx, pd::preloaded_sprites);
}

RECOMP_FUNC void reset_particles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_particles", game::vram::reset_particles);
    // Gives up the pools, buffers and sprites but keeps the tables and behaviours loaded, ready
    // for another init_particle_buffers.
    recomp::call(::free_particle_buffers, rdram, ctx);
    recomp::call(::free_particle_vertices_triangles, rdram, ctx);
    recomp::call(::particle_free_dummy, rdram, ctx);
}

RECOMP_FUNC void reset_particles_with_assets(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_particles_with_assets", game::vram::reset_particles_with_assets);
    recomp::call(::free_particle_buffers, rdram, ctx);
    recomp::call(::free_particle_vertices_triangles, rdram, ctx);
    // The one step more than reset_particles: afterwards init_particle_assets must run again
    // before emitters can be set up.
    recomp::call(::free_particle_assets, rdram, ctx);
    recomp::call(::particle_free_dummy, rdram, ctx);
}

// (triangles, rectangles, sprites, lines, points on the stack); a negative capacity
// takes its default.
RECOMP_FUNC void init_particle_buffers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_particle_buffers", game::vram::init_particle_buffers);
    const auto [a, b, c, d, e] = recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    std::array<int32_t, 5> capacity{a, b, c, d, e};
    recomp::write_u32(rdram, pd::colour_override, 0);
    for (size_t i = 0; i < pools.size(); ++i) {
        // Zero is not replaced: it is a valid request for a pool without particles.
        if (capacity[i] < 0) {
            capacity[i] = default_capacities[i];
        }
        recomp::write_s32(rdram, pools[i].capacity, capacity[i]);
        recomp::write_s32(rdram, pools[i].full, 0);
    }
    const auto [triangles, rectangles, sprites, lines, points] = capacity;
    // Releases the buffers of an earlier call before their variables are overwritten below.
    recomp::call(::free_particle_vertices_triangles, rdram, ctx);
    // Each kind needs as many vertices as its builder takes: 3, 4, 6 and 16. Sprites take none.
    // The defaults give 48 + 64 + 960 + 1024 = 2096. A change in a builder must be matched here,
    // or the cursor runs past the buffer.
    const int32_t vertices = 3 * triangles + 4 * rectangles + 6 * lines + 16 * points;
    recomp::write_u32(rdram, pd::vertex_buffer, alloc(rdram, ctx, vertices * vtx::size, pd::pool_colour_tag));
    // Only triangles and rectangles own triangles, of 16 bytes each; the defaults need (16 + 32) *
    // 16 = 768 bytes.
    recomp::write_u32(rdram, pd::triangle_buffer,
                      alloc(rdram, ctx, (triangles + 2 * rectangles) * 16, pd::pool_colour_tag));
    recomp::write_s32(rdram, pd::deferred_draws, 0);

    // Also sets every pool's base to 0, which is what a pool of capacity 0 keeps.
    recomp::call(::free_particle_buffers, rdram, ctx);
    for (size_t i = 0; i < pools.size(); ++i) {
        if (capacity[i] >= 1) {
            recomp::write_s32(rdram, pools[i].in_use, 0);
            // The block size per particle has to cover the record and, for the kinds built below,
            // its model too, since both come from this one block.
            recomp::write_u32(
                rdram, pools[i].base,
                alloc(rdram, ctx, capacity[i] * static_cast<int32_t>(pools[i].block_size), pd::pool_colour_tag));
        }
    }

    // Cursors the model builders advance, on the console stack.
    const recomp::StackFrame frame(ctx, 8);
    // The builders get the addresses of these two words and move them on, so each model takes up
    // where the last one ended.
    const uint32_t vertex_cursor = frame.address(0);
    const uint32_t triangle_cursor = frame.address(4);
    recomp::write_u32(rdram, vertex_cursor, word(rdram, pd::vertex_buffer));
    recomp::write_u32(rdram, triangle_cursor, word(rdram, pd::triangle_buffer));
    // Joins each record of a pool to a model of its own and has the builder fill that in. The last
    // argument is passed through unread, as its meaning depends on the builder.
    const auto build = [&](const pd::Pool& pool, int32_t count, recomp_func_ptr builder, uint32_t third) {
        const uint32_t base = word(rdram, pool.base);
        for (int32_t i = 0; i < count; ++i) {
            // All records come first and all models after them. In a pool of 16, model 0 starts at
            // 16 strides from the base and model 1 one model size later.
            const uint32_t record = base + pool.stride * static_cast<uint32_t>(i);
            const uint32_t model =
                base + static_cast<uint32_t>(count) * pool.stride + mdl::size * static_cast<uint32_t>(i);
            recomp::write_u32(rdram, record + pt::model, model);
            recomp::call(builder, rdram, ctx, model, vertex_cursor, third);
        }
    };
    // The four calls share out the vertex buffer in turn. The sprite pool is missing because its
    // particles get no prebuilt model here.
    build(pd::triangle_pool, triangles, ::init_triangle_particle_model, triangle_cursor);
    build(pd::rectangle_pool, rectangles, ::init_rectangle_particle_model, triangle_cursor);
    build(pd::line_pool, lines, ::init_line_particle_model, pd::line_triangles);
    build(pd::point_pool, points, ::init_point_particle_model, pd::point_triangles);
    for (size_t i = 0; i < pools.size(); ++i) {
        const uint32_t base = word(rdram, pools[i].base);
        for (int32_t r = 0; r < capacity[i]; ++r) {
            // Marks each slot of all five pools as unused, so that none is taken for a live
            // particle left from the block's former contents.
            recomp::write_s16(rdram, base + pools[i].stride * static_cast<uint32_t>(r) + pt::kind, kind::free);
        }
    }

    // Done once and kept across later calls, until particle_free_dummy clears the pointer.
    if (word(rdram, pd::preloaded_sprites) == 0) {
        const uint32_t ids = load_table(rdram, ctx, pd::sprite_ids_section);
        // A list without its -1 end counts up to the table's own size, never past it.
        const auto size =
            static_cast<int32_t>(recomp::call<uint32_t>(::asset_table_size, rdram, ctx, pd::sprite_ids_section) / 2);
        // Sprite numbers are 16-bit and end with -1. If the list could not be loaded the count
        // stays 0.
        int32_t count = 0;
        while (ids != 0 && count < size && s16_at(rdram, ids + 2 * static_cast<uint32_t>(count)) != -1) {
            ++count;
        }
        const uint32_t list = alloc(rdram, ctx, count * 4, pd::sprite_list_colour_tag);
        recomp::write_u32(rdram, pd::preloaded_sprites, list);
        // particle_free_dummy needs this count to release the sprites.
        recomp::write_s32(rdram, pd::preloaded_sprite_count, count);
        for (int32_t i = 0; i < count; ++i) {
            // Only the low 14 bits are the sprite's number: 0x4005 loads sprite 5.
            const int32_t id = s16_at(rdram, ids + 2 * static_cast<uint32_t>(i)) & 0x3FFF;
            recomp::write_u32(rdram, list + 4 * static_cast<uint32_t>(i),
                              recomp::call<uint32_t>(::tex_load_sprite, rdram, ctx, id, 1));
        }
        // The numbers are no longer needed once the sprites are loaded; only the list of addresses
        // stays.
        recomp::call(::mempool_free, rdram, ctx, ids);
    }
}

RECOMP_FUNC void emitter_init_with_pos(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("emitter_init_with_pos", game::vram::emitter_init_with_pos);
    const auto [emitter, behaviour_index, table_index, x, y, z] =
        recomp::params<uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // Compared without sign, so a negative index is caught too: -1 becomes 0xFFFFFFFF, which is
    // not below a count such as 10, and gives 0.
    const auto in_range = [&](uint32_t index, uint32_t count_var) {
        return index < static_cast<uint32_t>(recomp::read_s32(rdram, count_var)) ? index : 0u;
    };
    if (recomp::read_s32(rdram, pd::behaviour_count) <= 0) {
        return; // no behaviours loaded: nothing to set up from
    }
    const uint32_t behaviour_i = in_range(behaviour_index, pd::behaviour_count);
    const uint32_t table_i = in_range(table_index, pd::table_count);
    const uint32_t b = behaviour_address(rdram, static_cast<int32_t>(behaviour_i));
    recomp::write_u32(rdram, emitter + em::behaviour, b);
    recomp::write_s16(rdram, emitter + em::table, static_cast<int16_t>(table_i));
    // The offset is kept in 16 bits, so larger values lose their upper half.
    recomp::write_s16(rdram, emitter + em::offset, static_cast<int16_t>(x));
    recomp::write_s16(rdram, emitter + em::offset + 2, static_cast<int16_t>(y));
    recomp::write_s16(rdram, emitter + em::offset + 4, static_cast<int16_t>(z));
    recomp::write_s16(rdram, emitter + em::colour_key, 0);
    const uint32_t flags = word(rdram, b + beh::flags);
    // The line flag is tested first, so a behaviour with both flags makes a line emitter.
    if ((flags & beh::flag_line) != 0) {
        recomp::write_u16(rdram, emitter + em::state, em::state_line);
        recomp::write_u8(rdram, emitter + em::position_counter, 0);
        // A placeholder: obj_enable_emitter puts the object's position here when the emitter is
        // switched on.
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_f32(rdram, emitter + em::world_position + 4 * i, 0.0f);
        }
    } else if ((flags & beh::flag_point) != 0) {
        recomp::write_u8(rdram, emitter + em::position_counter, 0);
        recomp::write_u16(rdram, emitter + em::state, em::state_point);
        const int32_t life = s16_at(rdram, table_address(rdram, static_cast<int32_t>(table_i)) + tbl::life);
        // The sequence gets one slot per unit of the table's life value, kept between 1 and 255
        // because it is stored in a byte: 0 gives 1 and 300 gives 255.
        const int32_t capacity = life < 1 ? 1 : life < 256 ? life : 255;
        // In a point emitter the two counters have another use: this one holds the room in the
        // sequence, the position counter how many of its entries are in use.
        recomp::write_u8(rdram, emitter + em::velocity_counter, static_cast<uint8_t>(capacity));
        // Holds one particle address per slot. Setting up the same emitter again overwrites the
        // pointer, so the old sequence has to be released first.
        recomp::write_u32(rdram, emitter + em::sequence, alloc(rdram, ctx, capacity * 4, pd::pool_colour_tag));
        // A point emitter keeps two angles of each kind, in fields of its own; the general emitter
        // below keeps three.
        recomp::write_s16(rdram, emitter + em::point_position_angles, s16_at(rdram, b + beh::position_angles));
        recomp::write_s16(rdram, emitter + em::point_position_angles + 2, s16_at(rdram, b + beh::position_angles + 2));
        recomp::write_s16(rdram, emitter + em::point_velocity_angles, s16_at(rdram, b + beh::velocity_angles));
        recomp::write_s16(rdram, emitter + em::point_velocity_angles + 2, s16_at(rdram, b + beh::velocity_angles + 2));
    } else {
        // State 0 means neither line nor point, and not yet enabled.
        recomp::write_u16(rdram, emitter + em::state, 0);
        emitter_general_angles(rdram, emitter, b);
        emitter_general_velocity(rdram, emitter, b);
    }
}

RECOMP_FUNC void emitter_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("emitter_init", game::vram::emitter_init);
    const uint32_t emitter = arg<uint32_t>(ctx, 0);
    const int32_t behaviour = arg<int32_t>(ctx, 1);
    const int32_t table = arg<int32_t>(ctx, 2);
    // Leaves the emitter alone, where emitter_init_with_pos would fall back on behaviour 0: the
    // record is read just below for its default offset, so the index has to be good already.
    if (behaviour >= recomp::read_s32(rdram, pd::behaviour_count)) {
        return;
    }
    const uint32_t b = behaviour_address(rdram, behaviour);
    int32_t offset[3];
    for (uint32_t i = 0; i < 3; ++i) {
        // The fraction is cut towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        offset[i] = static_cast<int16_t>(do_trunc_w_s(recomp::read_f32(rdram, b + beh::default_offset + 4 * i)));
    }
    recomp::call(::emitter_init_with_pos, rdram, ctx, emitter, behaviour, table, offset[0], offset[1], offset[2]);
}

RECOMP_FUNC void emitter_change_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("emitter_change_settings", game::vram::emitter_change_settings);
    auto [emitter, behaviour, table, x, y, z] =
        recomp::params<uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    if (recomp::read_s32(rdram, pd::behaviour_count) <= 0) {
        return;
    }
    // Brings the indices to the values emitter_init_with_pos would store, so that the comparison
    // below works. A table index that is too high would otherwise never match the stored 0, and
    // the emitter would be rebuilt on every call.
    if (table >= recomp::read_s32(rdram, pd::table_count)) {
        table = 0;
    }
    if (behaviour >= recomp::read_s32(rdram, pd::behaviour_count)) {
        behaviour = 0;
    }
    // An emitter that already has these settings goes on undisturbed, with its counters and
    // particles. A new offset alone therefore has no effect.
    if (s16_at(rdram, emitter + em::table) == table &&
        word(rdram, emitter + em::behaviour) == behaviour_address(rdram, behaviour)) {
        return;
    }
    // Must come before the set-up, which overwrites the state and the sequence pointer that the
    // clean-up has to go by.
    recomp::call(::emitter_cleanup, rdram, ctx, emitter);
    recomp::call(::emitter_init_with_pos, rdram, ctx, emitter, behaviour, table, static_cast<int16_t>(x),
                 static_cast<int16_t>(y), static_cast<int16_t>(z));
}

RECOMP_FUNC void obj_enable_emitter(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_enable_emitter", game::vram::obj_enable_emitter);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t index = arg<uint32_t>(ctx, 1);
    const uint32_t emitter = word(rdram, object + obj::emitters) + em::size * index;
    const uint32_t b = word(rdram, emitter + em::behaviour);
    const uint32_t flags = word(rdram, b + beh::flags);
    const uint16_t state = recomp::read_u16(rdram, emitter + em::state);
    // For a point emitter this is replaced below by a value from its table.
    recomp::write_s16(rdram, emitter + em::timer, 0);
    if ((state & em::state_line) != 0) {
        // Starts the line at the object's present position, not at zero or where it was when last
        // switched on. The three floats lie one after another in both records.
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_f32(rdram, emitter + em::world_position + 4 * i,
                              recomp::read_f32(rdram, object + obj::x_position + 4 * i));
        }
    } else if ((state & em::state_point) != 0) {
        const uint32_t table = emitter_table(rdram, emitter);
        // A point emitter's timer starts with the table's alpha in its upper byte: 0x80 gives
        // 0x8000.
        recomp::write_u16(rdram, emitter + em::timer,
                          static_cast<uint16_t>(recomp::read_u8(rdram, table + tbl::alpha) << 8));
        const uint32_t sequence = word(rdram, emitter + em::sequence);
        const uint32_t count = recomp::read_u8(rdram, emitter + em::position_counter);
        // Particles left in the sequence from an earlier run get no life left, so they do not mix
        // with the new ones. Only the entries in use are followed; the remaining slots may hold no
        // address.
        for (uint32_t i = 0; i < count; ++i) {
            recomp::write_s16(rdram, word(rdram, sequence + 4 * i) + pt::life, 0);
        }
        // Angles return to their starting values only when the behaviour uses them; otherwise they
        // stay as they are. The launch angles below follow the same rule.
        if ((flags & beh::flag_spawn_offset) != 0) {
            recomp::write_s16(rdram, emitter + em::point_position_angles, s16_at(rdram, b + beh::position_angles));
            recomp::write_s16(rdram, emitter + em::point_position_angles + 2,
                              s16_at(rdram, b + beh::position_angles + 2));
        }
        if ((flags & beh::flag_launch) != 0) {
            recomp::write_s16(rdram, emitter + em::point_velocity_angles, s16_at(rdram, b + beh::velocity_angles));
            recomp::write_s16(rdram, emitter + em::point_velocity_angles + 2,
                              s16_at(rdram, b + beh::velocity_angles + 2));
        }
    } else {
        if ((flags & beh::flag_spawn_offset) != 0) {
            // The counter goes back together with the angles, so the emitter repeats its pattern
            // from the start.
            recomp::write_u8(rdram, emitter + em::position_counter, 0);
            emitter_general_angles(rdram, emitter, b);
        }
        if ((flags & beh::flag_launch) != 0) {
            recomp::write_u8(rdram, emitter + em::velocity_counter, 0);
            emitter_general_velocity(rdram, emitter, b);
        }
    }
    // Adds the enabled bit and keeps the line or point bit that the set-up chose.
    recomp::write_u16(rdram, emitter + em::state, recomp::read_u16(rdram, emitter + em::state) | em::state_enabled);
    // Counted without asking whether the emitter was already on, so calls to enable and disable
    // must come in pairs for the object's count to be right.
    add_s16(rdram, object + object_enabled_emitters, 1);
}

RECOMP_FUNC void obj_disable_emitter(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_disable_emitter", game::vram::obj_disable_emitter);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t emitter = word(rdram, object + obj::emitters) + em::size * arg<uint32_t>(ctx, 1);
    // Removes only the enabled bit. The kind of emitter, its angles and its particles stay, so it
    // can be switched on again without a new set-up.
    recomp::write_u16(rdram, emitter + em::state, recomp::read_u16(rdram, emitter + em::state) & ~em::state_enabled);
    add_s16(rdram, object + object_enabled_emitters, -1);
}

RECOMP_FUNC void get_particle_asset_table(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_particle_asset_table", game::vram::get_particle_asset_table);
    // Takes the index itself, while the next and previous versions take the address of an index.
    set_result(ctx, browse_at(rdram, pd::table_list, pd::table_count, arg<int32_t>(ctx, 0)));
}
RECOMP_FUNC void get_next_particle_table(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_next_particle_table", game::vram::get_next_particle_table);
    // The argument is the address of the caller's index, which is moved on by one and wraps from
    // the last table to the first.
    set_result(ctx, browse_step(rdram, pd::table_list, pd::table_count, arg<uint32_t>(ctx, 0), 1));
}
RECOMP_FUNC void get_previous_particle_table(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_previous_particle_table", game::vram::get_previous_particle_table);
    // Steps back by one and wraps from the first table to the last.
    set_result(ctx, browse_step(rdram, pd::table_list, pd::table_count, arg<uint32_t>(ctx, 0), -1));
}
RECOMP_FUNC void get_particle_behaviour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_particle_behaviour", game::vram::get_particle_behaviour);
    // Behaviours are browsed by the same rules as tables, with a list and count of their own.
    set_result(ctx, browse_at(rdram, pd::behaviour_list, pd::behaviour_count, arg<int32_t>(ctx, 0)));
}
RECOMP_FUNC void get_next_particle_behaviour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_next_particle_behaviour", game::vram::get_next_particle_behaviour);
    // Uses whatever index the caller's address holds, so browsing tables and behaviours side by
    // side needs two separate index words.
    set_result(ctx, browse_step(rdram, pd::behaviour_list, pd::behaviour_count, arg<uint32_t>(ctx, 0), 1));
}
RECOMP_FUNC void get_previous_particle_behaviour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_previous_particle_behaviour", game::vram::get_previous_particle_behaviour);
    set_result(ctx, browse_step(rdram, pd::behaviour_list, pd::behaviour_count, arg<uint32_t>(ctx, 0), -1));
}
