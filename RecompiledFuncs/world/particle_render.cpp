// Particle drawing in the game's display-list dialect: triangles and rectangles under
// their own matrix, sprites as billboards, ribbon and tube segments from world-space
// vertices; the once-per-frame rebuild of a tube's vertices for its whole sequence,
// and the scroll of the shared ribbon and tube texture coordinates. Nothing is
// allocated here: every vertex and triangle lives in the level's buffers.
#include <cstdint>

#include "particle_internal.h"

using recomp::arg;

namespace {

using namespace game::particles;

// First words of the two colour commands; the second word is the colour, red in the top byte and
// alpha in the lowest.
constexpr uint32_t set_env_colour = 0xFB000000;
constexpr uint32_t set_prim_colour = 0xFA000000;
constexpr uint32_t white = 0xFFFFFFFF;
// White with alpha 0, the resting value the drawing code gives the environment colour.
constexpr uint32_t white_clear = 0xFFFFFF00;
constexpr uint32_t opaque_flags = 10;
constexpr uint32_t translucent_flags = 0x10E;
constexpr uint32_t strip_flags = 0x0800010B;
// Bit pattern of 1.0f, since the scale argument of mtx_cam_push is handed over as a raw word.
constexpr uint32_t one_f32 = 0x3F800000;

// gfx is the address of the cursor word, not of the list itself: the command goes where the word
// points, and the word then moves on by the 8 bytes written. The list must have room, as nothing
// is checked here.
void append(uint8_t* rdram, uint32_t gfx, uint32_t w0, uint32_t w1) {
    const uint32_t at = word(rdram, gfx);
    recomp::write_u32(rdram, at, w0);
    recomp::write_u32(rdram, at + 4, w1);
    recomp::write_u32(rdram, gfx, at + 8);
}

// b and alpha must each fit in 8 bits, or they spill into the neighbouring channel;
// render_particle ensures this. grey(128, 255) gives 0x808080FF.
uint32_t grey(uint32_t b, uint32_t alpha) { return b << 24 | b << 16 | b << 8 | alpha; }

void load_vertices(uint8_t* rdram, uint32_t gfx, uint32_t address, uint32_t n) {
    // Four vertices at an address divisible by 8 give 0x04180050: 4 x 4 - 4 = 12 shifted by 17,
    // plus 18 x 4 + 8 = 80. The address bits add the offset within 8 bytes, in steps of 2. The
    // masks cut larger values, so n has to stay at 32 or below.
    const uint32_t w0 = 0x04000000 + ((((4 * n + ((address >> 1) & 3)) - 4) & 0x7F) << 17) + ((18 * n + 8) & 0xFFFE);
    append(rdram, gfx, w0, address - 0x80000000);
}
void draw_triangles(uint8_t* rdram, uint32_t gfx, uint32_t address, uint32_t t) {
    // One triangle gives 0x05010010 and two give 0x05110020. The upper field holds 16t - 15 in one
    // byte, so 16 triangles (0xF1) is the limit; 17 would wrap round to the value for one.
    const uint32_t w0 = 0x05000000 + (((16 * t - 15) & 0xFF) << 16) + ((16 * t) & 0xFFF0);
    append(rdram, gfx, w0, address - 0x80000000);
}

// The frame word counts frames x 256; the material takes a 16.16 frame position.
void material(uint8_t* rdram, recomp_context* ctx, uint32_t gfx, uint32_t texture, uint32_t flags, uint32_t p) {
    recomp::call(::material_set, rdram, ctx, gfx, texture, flags, int32_t{s16_at(rdram, p + pt::frame)} * 256);
}

// Lines and points have world-space vertices, so no matrix is pushed. A point ignores the alpha
// passed in, because its vertices carry the opacity of their own segment; a line applies alpha
// through the primitive colour.
void draw_strip(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t gfx, uint32_t b, uint32_t alpha) {
    const uint32_t model = word(rdram, p + pt::model);
    const uint32_t texture = word(rdram, model + mdl::texture);
    const auto vertices = static_cast<uint32_t>(s16_at(rdram, model + mdl::vertex_count));
    const auto triangles = static_cast<uint32_t>(s16_at(rdram, model + mdl::triangle_count));
    const uint32_t vertex_address = word(rdram, model + mdl::vertices);
    const uint32_t triangle_address = word(rdram, model + mdl::triangles);
    append(rdram, gfx, set_env_colour, white_clear);
    if (s16_at(rdram, p + pt::kind) == kind::point) {
        if (s16_at(rdram, p + pt::life) < 1) {
            return;
        }
        append(rdram, gfx, set_prim_colour, grey(b, 255));
        // particle_update clears mesh_built, and one rebuild marks each segment it reaches, so the
        // first segment drawn pays for the others of its sequence. Drawing before this step would
        // show the vertices of an older update.
        if (recomp::read_u8(rdram, p + pt::mesh_built) == 0) {
            recomp::call(::regenerate_point_particles_mesh, rdram, ctx, p);
        }
        material(rdram, ctx, gfx, texture, strip_flags, p);
        // Each segment owns two blocks of 80 bytes. half picks the one written for this update, so
        // the block drawn before it stays untouched.
        load_vertices(rdram, gfx, vertex_address + 80 * recomp::read_u8(rdram, p + pt::half), vertices);
        draw_triangles(rdram, gfx, triangle_address, triangles);
        if (b != 255) {
            append(rdram, gfx, set_prim_colour, white);
        }
        return;
    }
    append(rdram, gfx, set_prim_colour, grey(b, alpha));
    // State 1 has only the first four vertices laid and draws the single triangle stored just
    // after the regular ones, so the triangle array needs triangle_count + 1 entries. State 2
    // draws the full segment. State 0 draws nothing.
    const uint32_t state = recomp::read_u8(rdram, p + pt::build_state);
    if (state == 1) {
        material(rdram, ctx, gfx, texture, strip_flags, p);
        load_vertices(rdram, gfx, vertex_address, 4);
        draw_triangles(rdram, gfx, triangle_address + 16 * triangles, 1);
    } else if (state == 2) {
        material(rdram, ctx, gfx, texture, strip_flags, p);
        load_vertices(rdram, gfx, vertex_address, vertices);
        draw_triangles(rdram, gfx, triangle_address, triangles);
    }
    if (alpha != 255 || b != 255) {
        append(rdram, gfx, set_prim_colour, white);
    }
}

void draw_general(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t gfx, uint32_t mtx, uint32_t vtx_cursor,
                  uint32_t b, uint32_t alpha) {
    append(rdram, gfx, set_env_colour, word(rdram, p + pt::colour));
    const bool opaque = alpha == 255;
    append(rdram, gfx, set_prim_colour, opaque ? white : grey(b, alpha));
    const uint32_t flags = opaque ? opaque_flags : translucent_flags;
    const uint32_t model = word(rdram, p + pt::model);
    if (s16_at(rdram, p + pt::kind) == kind::sprite) {
        const int16_t frame = s16_at(rdram, p + pt::frame);
        const int32_t count = s16_at(rdram, model + spr::frame_count);
        // A sprite without frames draws its first one.
        const int32_t shown = count == 0 ? 0 : mips::div32((frame >> 8) * 255, count).quotient;
        recomp::write_s16(rdram, p + pt::frame, static_cast<int16_t>(shown));
        recomp::call(::render_sprite_billboard, rdram, ctx, gfx, mtx, vtx_cursor, p, model, flags);
        // The scaled value was in the record for the call alone. Without this restore the
        // fractional part would be lost and the animation would go on from the wrong place.
        recomp::write_s16(rdram, p + pt::frame, frame);
    } else {
        const uint32_t texture = word(rdram, model + mdl::texture);
        if (texture != 0) {
            // The push and the pop below must stay paired on the same path, which is why both sit
            // inside the texture test.
            recomp::call(::mtx_cam_push, rdram, ctx, gfx, mtx, p, one_f32, uint32_t{0});
            material(rdram, ctx, gfx, texture, flags, p);
            load_vertices(rdram, gfx, word(rdram, model + mdl::vertices),
                          static_cast<uint32_t>(s16_at(rdram, model + mdl::vertex_count)));
            draw_triangles(rdram, gfx, word(rdram, model + mdl::triangles),
                           static_cast<uint32_t>(s16_at(rdram, model + mdl::triangle_count)));
            recomp::call(::mtx_pop, rdram, ctx, gfx);
        }
    }
    if (alpha != 255 || b != 255) {
        append(rdram, gfx, set_prim_colour, white);
    }
    if (recomp::read_u8(rdram, p + pt::alpha) != 0) {
        append(rdram, gfx, set_env_colour, white_clear);
    }
}

void copy_vertex(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < vtx::size; ++i) {
        recomp::write_u8(rdram, to + i, recomp::read_u8(rdram, from + i));
    }
}

} // namespace

// (particle, gfx cursor, matrix cursor, vertex cursor, skip mask on the stack)
RECOMP_FUNC void render_particle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_particle", game::vram::render_particle);
    const auto [p, gfx, mtx, vtx_cursor, mask] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // Particles matching the mask are skipped only while the deferred count is below 512; from 512
    // on they are drawn here after all. A mask of 0 never skips.
    if ((word(rdram, p + pt::flags) & mask) != 0 && recomp::read_s32(rdram, pd::deferred_draws) < 512) {
        return;
    }
    const uint32_t opacity = recomp::read_u16(rdram, p + pt::opacity);
    // Opacity is 8.8 fixed point, so anything below 256 has a whole part of 0 and would be
    // invisible. 0x7F80 draws with alpha 127.
    if (opacity < 256) {
        return;
    }
    const uint32_t alpha = opacity >> 8;
    const uint32_t b = recomp::read_u16(rdram, p + pt::brightness) & 0xFF;
    const int32_t particle_kind = s16_at(rdram, p + pt::kind);
    if (particle_kind == kind::line || particle_kind == kind::point) {
        draw_strip(rdram, ctx, p, gfx, b, alpha);
    } else if (particle_kind == kind::triangle || particle_kind == kind::rectangle || particle_kind == kind::sprite) {
        draw_general(rdram, ctx, p, gfx, mtx, vtx_cursor, b, alpha);
    }
}

// The particle passed in serves only to find its owner; the walk then covers the owner's sequence
// from the highest index down. Vertices 4 to 7 of a block are the segment's own ring of corners,
// and 0 to 3 repeat the ring of the segment one index higher, so neighbours join without a gap.
RECOMP_FUNC void regenerate_point_particles_mesh(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("regenerate_point_particles_mesh", game::vram::regenerate_point_particles_mesh);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t owner = word(rdram, p + pt::owner);
    if (owner == 0) {
        return;
    }
    const uint32_t sequence = word(rdram, owner + em::sequence);
    const int32_t count = recomp::read_u8(rdram, owner + em::position_counter);
    if (sequence == 0 || count == 0) {
        return;
    }
    const recomp::StackFrame frame(ctx, 24);
    const uint32_t a = frame.address(0);
    const uint32_t bv = frame.address(12);
    uint32_t newer_block = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        const uint32_t q = word(rdram, sequence + 4 * static_cast<uint32_t>(i));
        // A segment with no life left ends the walk; it and those at lower indices keep their old
        // vertices and their mesh_built value.
        if (s16_at(rdram, q + pt::life) == 0) {
            break;
        }
        const float scale = recomp::read_f32(rdram, q + pt::scale);
        // Two arms of length scale, along x and y, are turned by the segment's rotation to span
        // the ring.
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_f32(rdram, a + 4 * k, k == 0 ? scale : 0.0f);
            recomp::write_f32(rdram, bv + 4 * k, k == 1 ? scale : 0.0f);
        }
        recomp::call(::vec3f_rotate, rdram, ctx, q, a);
        recomp::call(::vec3f_rotate, rdram, ctx, q, bv);
        const uint32_t block =
            word(rdram, word(rdram, q + pt::model) + mdl::vertices) + 80 * recomp::read_u8(rdram, q + pt::half);
        const auto alpha = static_cast<uint8_t>(recomp::read_u16(rdram, q + pt::opacity) >> 8);
        const float sign[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        // The corners run +a, +bv, -a, -bv. With scale 10 at (100, 50, 0) and no turn they are
        // (110, 50, 0), (100, 60, 0), (90, 50, 0) and (100, 40, 0). Coordinates are cut to 16
        // bits, so positions must stay in that range.
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t along = c % 2 == 0 ? a : bv;
            const uint32_t v = block + vtx::size * (4 + c);
            for (uint32_t k = 0; k < 3; ++k) {
                const float at = recomp::read_f32(rdram, q + pt::position + 4 * k) +
                                 sign[c] * recomp::read_f32(rdram, along + 4 * k);
                recomp::write_s16(rdram, v + 2 * k, static_cast<int16_t>(do_trunc_w_s(at)));
            }
            for (uint32_t k = 0; k < 3; ++k) {
                recomp::write_u8(rdram, v + vtx::red + k, recomp::read_u8(rdram, q + pt::colour + k));
            }
            recomp::write_u8(rdram, v + vtx::alpha, alpha);
        }
        // The first segment handled has no neighbour yet and copies its own ring, giving it zero
        // length. For the rest, the neighbour's ring must already be written, so the loop has to
        // run downwards.
        const uint32_t source = newer_block != 0 ? newer_block : block;
        for (uint32_t c = 0; c < 4; ++c) {
            copy_vertex(rdram, block + vtx::size * c, source + vtx::size * (4 + c));
        }
        recomp::write_u8(rdram, q + pt::mesh_built, 0xFF);
        newer_block = block;
    }
}

RECOMP_FUNC void scroll_particle_textures(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("scroll_particle_textures", game::vram::scroll_particle_textures);
    const int32_t ticks = arg<int32_t>(ctx, 0);
    // The offset moves 64 per tick and wraps at 512, repeating every 8 ticks: 448 plus 2 ticks is
    // 576, kept as 64.
    const int32_t scroll = (s16_at(rdram, pd::texture_scroll) + ticks * 64) & 0x1FF;
    recomp::write_s16(rdram, pd::texture_scroll, static_cast<int16_t>(scroll));
    const auto rewrite = [&](uint32_t triangles, uint32_t v_coords, uint32_t count) {
        for (uint32_t t = 0; t < count; ++t) {
            for (uint32_t c = 0; c < 3; ++c) {
                // Each corner is computed from the unscrolled table, not from the previous result,
                // so wrapping the offset leaves no drift. Corner coordinates sit at bytes 6, 10
                // and 14 of a 16-byte triangle.
                recomp::write_s16(rdram, triangles + 16 * t + 6 + 4 * c,
                                  static_cast<int16_t>(s16_at(rdram, v_coords + 2 * (3 * t + c)) + scroll));
            }
        }
    };
    rewrite(pd::line_triangles, pd::line_v_coords, pd::line_triangle_count);
    rewrite(pd::point_triangles, pd::point_v_coords, pd::point_triangle_count);
}

RECOMP_FUNC void render_active_particles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_active_particles", game::vram::render_active_particles);
    const uint32_t gfx = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    const uint32_t vtx_cursor = arg<uint32_t>(ctx, 2);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t first_var = frame.address(0);
    const uint32_t count_var = frame.address(4);
    const uint32_t list = recomp::call<uint32_t>(::objGetObjList, rdram, ctx, first_var, count_var);
    const int32_t count = recomp::read_s32(rdram, count_var);
    // The count bounds the index itself; it is not a number of entries after the first.
    for (int32_t i = recomp::read_s32(rdram, first_var); i < count; ++i) {
        const uint32_t entry = word(rdram, list + 4 * static_cast<uint32_t>(i));
        // The list also holds other objects, so the object flag is tested before the word at
        // pt::flags is read as particle flags.
        if ((recomp::read_u16(rdram, entry + pt::object_flags) & pt::object_flag_particle) != 0 &&
            (word(rdram, entry + pt::flags) & pt::flag_separate_pass) != 0) {
            recomp::call(::render_particle, rdram, ctx, entry, gfx, mtx, vtx_cursor, uint32_t{0});
        }
    }
}
