// CPU lighting of 3D models and their environment mapping. Before a model is drawn its
// vertex colours are rewritten from the vertex normals and the light of the object's
// ObjectShading record, and the texture coordinates of its environment-mapped
// triangles from the normals and the global view direction.
//
// The lighting is integer arithmetic per vertex, as the console did it: dot products
// and products wrap at 32 bits and each shift is arithmetic or logical as the game's
// code has it. Every shade value is held to 0..255 before it is stored.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "../platform/fixed_vector.h"
#include "object_internal.h"
#include "recomp/memory_blocks.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_u8;

namespace {

using namespace game::objects;
using namespace game::data;
namespace shading = game::records::object_shading;
namespace model = game::records::object_model;
namespace batch = game::records::triangle_batch;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;
namespace tf = game::records::obj_transform;

constexpr uint32_t normal_size = model::normal_size;
constexpr uint32_t matrix_size = 64;

uint32_t shading_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + obj::shading); }

struct Vec3i {
    int32_t x, y, z;
};

// Normals are read and worked on this many vertices at a time: a batch's worth (a
// batch names at most 32 vertices; a larger one is taken in several runs). The passes
// always work out a whole run, so that they have no ragged end; what lies past the
// vertices read is worked out and thrown away.
constexpr uint32_t run_vertices = 32;

// A run of normals with x, y and z apart, so that each pass reads three plain arrays.
struct NormalRun {
    alignas(32) int16_t x[run_vertices];
    alignas(32) int16_t y[run_vertices];
    alignas(32) int16_t z[run_vertices];
};

// The portable split of a run of interleaved normals (x, y, z each); compilers turn it
// into permutes where the vector unit has halfword permutes of two tables (AVX-512).
[[gnu::always_inline]] inline void split_normals(const int16_t* normals, NormalRun& run) {
    for (uint32_t k = 0; k < run_vertices; ++k) {
        run.x[k] = normals[3 * k];
        run.y[k] = normals[3 * k + 1];
        run.z[k] = normals[3 * k + 2];
    }
}

// n . L in 32-bit wrapping arithmetic, summed x, y, z.
int32_t dot(int32_t x, int32_t y, int32_t z, const Vec3i& l) {
    using mips::add32, mips::mul32;
    return add32(add32(mul32(x, l.x), mul32(y, l.y)), mul32(z, l.z));
}

uint32_t shade_byte(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); }

// A vertex's four colour bytes as one word, red first: grey in red, green and blue.
constexpr uint32_t colour_word(uint32_t grey, uint32_t alpha) { return grey * 0x01010100u + alpha; }

// The four colour bytes: one word where they fill one, else the red-and-green
// halfword and the blue-and-alpha halfword.
void write_colour(uint8_t* rdram, uint32_t vertex, uint32_t rgba) {
    const uint32_t colour = vertex + vtx::red;
    if ((colour & 3) == 0) {
        recomp::write_u32(rdram, colour, rgba);
        return;
    }
    recomp::write_u16(rdram, colour, static_cast<uint16_t>(rgba >> 16));
    recomp::write_u16(rdram, vertex + vtx::blue, static_cast<uint16_t>(rgba));
}

// The colours of `count` vertices from `vertex` on, stored as write_colour stores each.
// Vertices are 10 bytes, so on an even start every other colour fills a word: the
// vertices go in pairs, one stored as a word and one as two halfwords.
void write_colours(uint8_t* rdram, uint32_t vertex, const uint32_t* words, uint32_t count) {
    static_assert(vtx::size == 10 && vtx::blue == vtx::red + 2);
    uint32_t k = 0;
    if ((vertex & 1) != 0) {
        for (; k < count; ++k, vertex += vtx::size) {
            write_colour(rdram, vertex, words[k]);
        }
        return;
    }
    if (count != 0 && ((vertex + vtx::red) & 3) != 0) {
        write_colour(rdram, vertex, words[k++]);
        vertex += vtx::size;
    }
    for (; k + 1 < count; k += 2, vertex += 2 * vtx::size) {
        const uint32_t whole = words[k], split = words[k + 1];
        recomp::write_u32(rdram, vertex + vtx::red, whole);
        recomp::write_u16(rdram, vertex + vtx::size + vtx::red, static_cast<uint16_t>(split >> 16));
        recomp::write_u16(rdram, vertex + vtx::size + vtx::blue, static_cast<uint16_t>(split));
    }
    if (k < count) {
        recomp::write_u32(rdram, vertex + vtx::red, words[k]);
    }
}

// base + (product >> shift), the shift logical or arithmetic, for d of 1 or more.
uint32_t lit_value(int32_t base, int32_t d, int32_t scale, uint32_t shift, bool logical) {
    if (d < 1) {
        return shade_byte(base);
    }
    const int32_t product = mips::mul32(d, scale);
    return shade_byte(mips::add32(base, logical ? mips::srl32(product, shift) : mips::sra32(product, shift)));
}

struct Batch {
    uint32_t address;
    uint8_t lighting;
    uint32_t flags;
    int32_t first_vertex, end_vertex;
    int32_t first_triangle, end_triangle;

    bool lit() const { return lighting != batch::not_lit; }
    bool mapped() const { return (flags & batch::flag_envmap) != 0; }
    bool has_normals() const { return lit() || mapped(); }
    // The vertices (and normals) the batch names; none when it ends before it starts.
    uint32_t vertices() const {
        return end_vertex > first_vertex ? static_cast<uint32_t>(end_vertex - first_vertex) : 0;
    }
};

int32_t batch_count(const uint8_t* rdram, uint32_t m) { return read_s16(rdram, m + model::batch_count); }

[[gnu::always_inline]] inline Batch batch_at(const uint8_t* rdram, uint32_t m, int32_t index) {
    const uint32_t b = read_u32(rdram, m + model::batches) + batch::size * static_cast<uint32_t>(index);
    const uint32_t next = b + batch::size;
    return {b,
            read_u8(rdram, b + batch::normal_group),
            read_u32(rdram, b + batch::flags),
            read_s16(rdram, b + batch::first_vertex),
            read_s16(rdram, next + batch::first_vertex),
            read_s16(rdram, b + batch::first_triangle),
            read_s16(rdram, next + batch::first_triangle)};
}

// Whether the byte ranges [a, a + a_size) and [b, b + b_size) share a byte.
bool overlap(uint32_t a, uint64_t a_size, uint32_t b, uint64_t b_size) { return a < b + b_size && b < a + a_size; }

// Every vertex of the lit batches gets the colour word that `colours` works out from
// its normal, in batch order; batches that are only environment mapped use up their
// normals. colours(normals, words) fills a run of words from a run of normals (x, y, z
// each). The normals of a run of vertices are read at once; where a batch's
// colours would land among its own normals (no model lies so), it goes one vertex at
// a time so that each normal is read after the colours before it are stored.
template <typename Colours> void shade_lit_vertices(uint8_t* rdram, uint32_t m, uint32_t object, Colours&& colours) {
    const uint32_t vertices = read_u32(rdram, object + obj::vertex_buffer);
    uint32_t normal = read_u32(rdram, m + model::normals);
    const int32_t count = batch_count(rdram, m);
    int16_t normals[3 * run_vertices] = {};
    uint32_t words[run_vertices];
    for (int32_t i = 0; i < count; ++i) {
        const Batch b = batch_at(rdram, m, i);
        if (!b.has_normals()) {
            continue;
        }
        const uint32_t n = b.vertices();
        if (b.lit() && n > 0) {
            const uint32_t first = vertices + vtx::size * static_cast<uint32_t>(b.first_vertex);
            const uint32_t step =
                overlap(first, uint64_t{vtx::size} * n, normal, uint64_t{normal_size} * n) ? 1 : run_vertices;
            for (uint32_t done = 0; done < n; done += step) {
                const uint32_t run = std::min(step, n - done);
                recomp::read_s16_block(rdram, normal + normal_size * done, normals, 3 * run);
                colours(normals, words);
                write_colours(rdram, first + vtx::size * done, words, run);
            }
        }
        normal += normal_size * n;
    }
}

// The colour words of each shading routine, from a run of normals.
[[gnu::always_inline]] inline void fast_colours(const NormalRun& n, Vec3i light, int32_t base, uint32_t* words) {
    for (uint32_t k = 0; k < run_vertices; ++k) {
        const int32_t d = mips::sra32(dot(n.x[k], n.y[k], n.z[k], light), 11);
        words[k] = colour_word(lit_value(base, d, base, 16, true), 255);
    }
}

[[gnu::always_inline]] inline void one_light_colours(const NormalRun& n, Vec3i light, int32_t base, int32_t scale,
                                                     uint32_t* words) {
    for (uint32_t k = 0; k < run_vertices; ++k) {
        const int32_t d = mips::sra32(dot(n.x[k], n.y[k], n.z[k], light), 7);
        words[k] = colour_word(lit_value(base, d, scale, 21, true), 255);
    }
}

// The second light in red, green and blue, the main light in alpha.
[[gnu::always_inline]] inline void two_light_colours(const NormalRun& n, Vec3i second_light, int32_t strength,
                                                     Vec3i main_light, int32_t base, int32_t scale, uint32_t* words) {
    for (uint32_t k = 0; k < run_vertices; ++k) {
        const uint32_t second =
            lit_value(0, mips::sra32(dot(n.x[k], n.y[k], n.z[k], second_light), 13), strength, 16, false);
        const uint32_t first =
            lit_value(base, mips::sra32(dot(n.x[k], n.y[k], n.z[k], main_light), 13), scale, 16, false);
        words[k] = colour_word(second, first);
    }
}

void store_vec3f(uint8_t* rdram, uint32_t v, float x, float y, float z) {
    write_f32(rdram, v, x);
    write_f32(rdram, v + 4, y);
    write_f32(rdram, v + 8, z);
}

// `factor` x the three s16 at `source`, as f32 at `v`.
void scaled_vector(uint8_t* rdram, uint32_t v, uint32_t source, float factor) {
    store_vec3f(rdram, v, factor * static_cast<float>(read_s16(rdram, source)),
                factor * static_cast<float>(read_s16(rdram, source + 2)),
                factor * static_cast<float>(read_s16(rdram, source + 4)));
}

Vec3i truncated(const uint8_t* rdram, uint32_t v, float sign = 1.0f) {
    return {do_trunc_w_s(sign * read_f32(rdram, v)), do_trunc_w_s(sign * read_f32(rdram, v + 4)),
            do_trunc_w_s(sign * read_f32(rdram, v + 8))};
}

void through_projection(uint8_t* rdram, recomp_context* ctx, uint32_t v) {
    const uint32_t projection = recomp::call<uint32_t>(get_projection_matrix_f32, rdram, ctx);
    recomp::call(mtxf_transform_dir, rdram, ctx, projection, v, v);
}

// An ObjTransform of these angles, scale 1.0 and position 0.
void rotation_transform(uint8_t* rdram, uint32_t t, int16_t yaw, int16_t pitch, int16_t roll) {
    write_s16(rdram, t + tf::y_rotation, yaw);
    write_s16(rdram, t + tf::x_rotation, pitch);
    write_s16(rdram, t + tf::z_rotation, roll);
    recomp::write_u16(rdram, t + tf::flags, 0);
    write_f32(rdram, t + tf::scale, 1.0f);
    store_vec3f(rdram, t + tf::x_position, 0.0f, 0.0f, 0.0f);
}

// Texture-coordinate shift and mask of an environment map by its size in texels; a
// size other than 32, 64 or 128 counts as 16.
struct UvScale {
    uint32_t shift;
    int32_t mask;
};
UvScale uv_scale(uint8_t size) {
    switch (size) {
    case 32:
        return {6, 1023};
    case 64:
        return {5, 2047};
    case 128:
        return {4, 4095};
    default:
        return {7, 511};
    }
}

// A normal turned by the object's rotation (bits 16-31 of each sum) and, when asked,
// reflected about the view direction, as the matrix and reflection routines do it.
[[gnu::always_inline]] inline void turn(const int16_t* n, const game::fixed::Rotation& m, const int32_t direction[3],
                                        bool reflect, int32_t out[3]) {
    const int32_t in[3] = {n[0], n[1], n[2]};
    int32_t t[3];
    game::fixed::rotation_sums(m, in, t);
    for (uint32_t c = 0; c < 3; ++c) {
        t[c] = mips::sra32(t[c], 16);
    }
    if (reflect) {
        game::fixed::reflect(direction, t, out);
    } else {
        std::copy_n(t, 3, out);
    }
}

// 4 x c centred on 0x8000 as a halfword, shifted and masked (c of 1 or more is lowered
// by one first): 0 up to the mask.
uint32_t envmap_coordinate(int32_t c, UvScale s) {
    if (c >= 1) {
        c -= 1;
    }
    const int32_t centred = game::fixed::low_s16(mips::add32(mips::mul32(4, c), 0x8000));
    return static_cast<uint32_t>((centred >> s.shift) & s.mask);
}

struct EnvmapView {
    game::fixed::Rotation rotation;
    int32_t direction[3];
    UvScale su, sv;
};

// The coordinate cache's words of a run of normals, each turned: the u halfword (from
// x), then the v halfword (from y). Only the first `count` words are renewed.
template <bool reflect>
[[gnu::always_inline]] inline void map_run(const NormalRun& n, const EnvmapView& view, uint32_t count,
                                           uint32_t* words) {
    for (uint32_t k = 0; k < run_vertices; ++k) {
        const int16_t normal[3] = {n.x[k], n.y[k], n.z[k]};
        int32_t out[3];
        turn(normal, view.rotation, view.direction, reflect, out);
        const uint32_t u = envmap_coordinate(out[0], view.su), v = envmap_coordinate(out[1], view.sv);
        words[k] = k < count ? (u << 16) | v : words[k];
    }
}

// Both forms as loops of their own, so that each runs over the whole run at once.
[[gnu::always_inline]] inline void map_run(const NormalRun& n, const EnvmapView& view, bool reflect, uint32_t count,
                                           uint32_t* words) {
    if (reflect) {
        map_run<true>(n, view, count, words);
    } else {
        map_run<false>(n, view, count, words);
    }
}

// ---- The passes for each level of vector unit ------------------------------------------
//
// Each pass splits its run of normals, then works it out: the same integer steps at
// every level. The level is chosen once, at the first pass: the widest that the
// processor has, or a narrower one named by QMR_VECTOR_LEVEL ("avx512", "avx2" or
// "baseline"), so that the narrower forms can be run and measured on any machine.
enum class VectorLevel { baseline, avx2, avx512 };

struct WidePasses {
    void (*fast)(const int16_t* normals, Vec3i light, int32_t base, uint32_t* words);
    void (*one_light)(const int16_t* normals, Vec3i light, int32_t base, int32_t scale, uint32_t* words);
    void (*two_lights)(const int16_t* normals, Vec3i second_light, int32_t strength, Vec3i main_light, int32_t base,
                       int32_t scale, uint32_t* words);
    void (*map)(const int16_t* normals, const EnvmapView& view, bool reflect, uint32_t count, uint32_t* words);
};

// One level's passes, each compiled with the level's instructions.
#define QMR_WIDE_PASSES(level, attribute, split)                                                                       \
    attribute void fast_##level(const int16_t* normals, Vec3i light, int32_t base, uint32_t* words) {                  \
        NormalRun n;                                                                                                   \
        split(normals, n);                                                                                             \
        fast_colours(n, light, base, words);                                                                           \
    }                                                                                                                  \
    attribute void one_light_##level(const int16_t* normals, Vec3i light, int32_t base, int32_t scale,                 \
                                     uint32_t* words) {                                                                \
        NormalRun n;                                                                                                   \
        split(normals, n);                                                                                             \
        one_light_colours(n, light, base, scale, words);                                                               \
    }                                                                                                                  \
    attribute void two_lights_##level(const int16_t* normals, Vec3i second_light, int32_t strength, Vec3i main_light,  \
                                      int32_t base, int32_t scale, uint32_t* words) {                                  \
        NormalRun n;                                                                                                   \
        split(normals, n);                                                                                             \
        two_light_colours(n, second_light, strength, main_light, base, scale, words);                                  \
    }                                                                                                                  \
    attribute void map_##level(const int16_t* normals, const EnvmapView& view, bool reflect, uint32_t count,           \
                               uint32_t* words) {                                                                      \
        NormalRun n;                                                                                                   \
        split(normals, n);                                                                                             \
        map_run(n, view, reflect, count, words);                                                                       \
    }                                                                                                                  \
    constexpr WidePasses level##_passes{fast_##level, one_light_##level, two_lights_##level, map_##level};

QMR_WIDE_PASSES(baseline, , split_normals)

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// AVX2 has no halfword permute across two tables, but its word blends pick, lane by
// lane, the element that each position needs from one of three loaded vectors (the
// x, y and z of eight normals lie at distinct positions of the three), and one byte
// shuffle puts them in order: three steps a component for sixteen normals, where a
// compiler's general permutes take about a dozen.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i load_lanes(const int16_t* low, const int16_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

[[gnu::always_inline, gnu::target("avx2")]] inline void split_normals_avx2(const int16_t* normals, NormalRun& run) {
    // Each 128-bit lane: normals j..j+7 of a group of sixteen (halfwords 0-23), in
    // three vectors a, b, c; after the blends a component's eight values lie in the
    // positions below, which the shuffle undoes.
    const __m256i order_x =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 6, 7, 12, 13, 2, 3, 8, 9, 14, 15, 4, 5, 10, 11));
    const __m256i order_y =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 3, 8, 9, 14, 15, 4, 5, 10, 11, 0, 1, 6, 7, 12, 13));
    const __m256i order_z =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(4, 5, 10, 11, 0, 1, 6, 7, 12, 13, 2, 3, 8, 9, 14, 15));
    for (uint32_t g = 0; g < run_vertices; g += 16) {
        const int16_t* p = normals + 3 * g;
        const __m256i a = load_lanes(p, p + 24), b = load_lanes(p + 8, p + 32), c = load_lanes(p + 16, p + 40);
        const __m256i x = _mm256_blend_epi16(_mm256_blend_epi16(a, b, 0x92), c, 0x24); // x0 x3 x6 x1 x4 x7 x2 x5
        const __m256i y = _mm256_blend_epi16(_mm256_blend_epi16(a, b, 0x24), c, 0x49); // y5 y0 y3 y6 y1 y4 y7 y2
        const __m256i z = _mm256_blend_epi16(_mm256_blend_epi16(a, b, 0x49), c, 0x92); // z2 z5 z0 z3 z6 z1 z4 z7
        _mm256_store_si256(reinterpret_cast<__m256i*>(run.x + g), _mm256_shuffle_epi8(x, order_x));
        _mm256_store_si256(reinterpret_cast<__m256i*>(run.y + g), _mm256_shuffle_epi8(y, order_y));
        _mm256_store_si256(reinterpret_cast<__m256i*>(run.z + g), _mm256_shuffle_epi8(z, order_z));
    }
}
static_assert(run_vertices % 16 == 0);

QMR_WIDE_PASSES(avx2, __attribute__((target("avx2"))), split_normals_avx2)
QMR_WIDE_PASSES(avx512, __attribute__((target("arch=x86-64-v4"))), split_normals)

VectorLevel processor_level() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) {
        return VectorLevel::avx512;
    }
    return __builtin_cpu_supports("avx2") ? VectorLevel::avx2 : VectorLevel::baseline;
}
#else
VectorLevel processor_level() { return VectorLevel::baseline; }
#endif
#undef QMR_WIDE_PASSES

const WidePasses& wide_passes() {
    static const WidePasses& chosen = []() -> const WidePasses& {
        VectorLevel level = processor_level();
        if (const char* named = std::getenv("QMR_VECTOR_LEVEL")) {
            const std::string_view name(named);
            const VectorLevel asked = name == "baseline" ? VectorLevel::baseline
                                      : name == "avx2"   ? VectorLevel::avx2
                                                         : VectorLevel::avx512;
            level = std::min(level, asked);
        }
        switch (level) {
        case VectorLevel::baseline:
            return baseline_passes;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        case VectorLevel::avx2:
            return avx2_passes;
        case VectorLevel::avx512:
            return avx512_passes;
#else
        case VectorLevel::avx2:
        case VectorLevel::avx512:
            return baseline_passes;
#endif
        }
        return baseline_passes;
    }();
    return chosen;
}

} // namespace

namespace game::objects {

// The second light of a shading record whose header gives it a colour: the header's
// four colour bytes (the fourth its strength), pointing half the main light's way back.
void apply_header_shading_colour(uint8_t* rdram, uint32_t header, uint32_t record) {
    if (read_u8(rdram, header + hdr::shading_colour + 3) == 0) {
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) { // the header's colour is not word-aligned
        write_u8(rdram, record + shading::colour + i, read_u8(rdram, header + hdr::shading_colour + i));
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const int32_t d = read_s16(rdram, record + shading::light_direction + 2 * axis);
        write_s16(rdram, record + shading::secondary_direction + 2 * axis, static_cast<int16_t>(-(d >> 1)));
    }
}

} // namespace game::objects

// (record, ambient bits, diffuse bits, z angle, x angle, y angle).
RECOMP_FUNC void set_shading_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_shading_properties", game::vram::set_shading_properties);
    const auto [record, ambient, diffuse, z, x, y] =
        recomp::params<uint32_t, float, float, int16_t, int16_t, int16_t>(rdram, ctx);
    write_s16(rdram, record + shading::light_angle_z, z);
    write_s16(rdram, record + shading::light_angle_x, x);
    write_s16(rdram, record + shading::light_angle_y, y);
    write_f32(rdram, record + shading::ambient, ambient);
    write_f32(rdram, record + shading::diffuse, diffuse);
    write_f32(rdram, record + shading::brightness, 1.0f);
    const recomp::StackFrame frame(ctx, 8 + 12);
    const uint32_t angles = frame.address(), vector = frame.address(8);
    write_s16(rdram, angles, y);
    write_s16(rdram, angles + 2, x);
    write_s16(rdram, angles + 4, z);
    store_vec3f(rdram, vector, 0.0f, 0.0f, -16384.0f);
    recomp::call(vec3f_rotate, rdram, ctx, angles, vector);
    const Vec3i light = truncated(rdram, vector, -1.0f);
    write_s16(rdram, record + shading::light_direction, static_cast<int16_t>(light.x));
    write_s16(rdram, record + shading::light_direction + 2, static_cast<int16_t>(light.y));
    write_s16(rdram, record + shading::light_direction + 4, static_cast<int16_t>(light.z));
    for (uint32_t i = 0; i < 3; ++i) {
        write_u8(rdram, record + shading::directional_colour + i, 0);
    }
}

// (f12 ambient, f14 diffuse, z angle, x angle, y angle): the boot-time record.
RECOMP_FUNC void set_world_shading(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_world_shading", game::vram::set_world_shading);
    const auto [ambient, diffuse, z, x, y] = recomp::params<float, float, int16_t, int16_t, int16_t>(rdram, ctx);
    recomp::call(set_shading_properties, rdram, ctx, world_shading, ambient, diffuse, z, x, y);
}

// (object, ambient change, diffuse change, z, x and y angle changes).
RECOMP_FUNC void add_shading_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("add_shading_properties", game::vram::add_shading_properties);
    const auto [object, d_ambient, d_diffuse, dz, dx, dy] =
        recomp::params<uint32_t, float, float, int16_t, int16_t, int16_t>(rdram, ctx);
    const uint32_t record = shading_of(rdram, object);
    if (record == 0) {
        return;
    }
    float ambient = read_f32(rdram, record + shading::ambient) + d_ambient;
    ambient = ambient < 0.0f ? 0.0f : (ambient > 1.0f ? 1.0f : ambient);
    float diffuse = read_f32(rdram, record + shading::diffuse) + d_diffuse;
    if (diffuse < 0.0f) {
        diffuse = 0.0f;
    } else if (diffuse >= 2.0f) {
        diffuse = read_f32(rdram, diffuse_ceiling);
    }
    const auto angle = [&](uint32_t field, int16_t change) {
        return static_cast<int16_t>(read_s16(rdram, record + field) + change);
    };
    recomp::call(set_shading_properties, rdram, ctx, record, ambient, diffuse, angle(shading::light_angle_z, dz),
                 angle(shading::light_angle_x, dx), angle(shading::light_angle_y, dy));
    apply_header_shading_colour(rdram, read_u32(rdram, object + obj::header), record);
}

// (f12 x, f14 y, a2 z): the view direction of the environment maps, length 8192
// pointing back at the viewer; (0, 0, 0) stays 0.
RECOMP_FUNC void update_envmap_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_envmap_position", game::vram::update_envmap_position);
    auto [x, y, z] = recomp::params<float, float, float>(rdram, ctx);
    const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, x * x + y * y + z * z);
    if (length != 0.0f) {
        const float factor = -8192.0f / length;
        x *= factor, y *= factor, z *= factor;
    }
    write_s16(rdram, envmap_direction, static_cast<int16_t>(do_trunc_w_s(x)));
    write_s16(rdram, envmap_direction + 2, static_cast<int16_t>(do_trunc_w_s(y)));
    write_s16(rdram, envmap_direction + 4, static_cast<int16_t>(do_trunc_w_s(z)));
}

// (model, object, brightness bits): the main light in the model's own frame, no matrix.
RECOMP_FUNC void obj_shade_fast(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_shade_fast", game::vram::obj_shade_fast);
    const auto [m, object, b] = recomp::params<uint32_t, uint32_t, float>(rdram, ctx);
    const uint32_t record = shading_of(rdram, object);
    if (record == 0) {
        return;
    }
    const int32_t base = do_trunc_w_s(read_f32(rdram, record + shading::brightness) * b * 160.0f);
    const uint32_t l = record + shading::light_direction;
    const Vec3i light{read_s16(rdram, l), read_s16(rdram, l + 2), read_s16(rdram, l + 4)};
    shade_lit_vertices(rdram, m, object, [&](const int16_t* normals, uint32_t* words) {
        wide_passes().fast(normals, light, base, words);
    });
}

// (model, object, projection flag, brightness bits): lighting turned into the
// object's frame (one light, or two for headers that ask for directional lighting),
// then the environment maps.
RECOMP_FUNC void obj_shade_fancy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_shade_fancy", game::vram::obj_shade_fancy);
    const auto [m, object, flag, b] = recomp::params<uint32_t, uint32_t, int16_t, float>(rdram, ctx);
    bool any_lit = false, any_mapped = false;
    const int32_t count = batch_count(rdram, m);
    for (int32_t i = 0; i < count && !(any_lit && any_mapped); ++i) {
        const Batch batch = batch_at(rdram, m, i);
        any_lit = any_lit || batch.lit();
        any_mapped = any_mapped || batch.mapped();
    }
    if (any_lit) {
        if (read_u8(rdram, read_u32(rdram, object + obj::header) + hdr::directional_lighting) != 0) {
            recomp::call(calc_dynamic_lighting_for_object_1, rdram, ctx, object, m, flag, object, b, 1.0f);
        } else {
            recomp::call(calc_dynamic_lighting_for_object_2, rdram, ctx, object, m, flag, b);
        }
    }
    if (any_mapped) {
        recomp::call(calc_env_mapping_for_object, rdram, ctx, m, read_s16(rdram, object + tf::z_rotation),
                     read_s16(rdram, object + tf::x_rotation), read_s16(rdram, object + tf::y_rotation));
    }
}

// (object, model, projection flag, -, brightness, -): the main light in alpha and a
// second light in red, green and blue.
RECOMP_FUNC void calc_dynamic_lighting_for_object_1(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calc_dynamic_lighting_for_object_1",
                                       game::vram::calc_dynamic_lighting_for_object_1);
    const auto [object, m, flag, unused, b] = recomp::params<uint32_t, uint32_t, int16_t, uint32_t, float>(rdram, ctx);
    (void)unused;
    const uint32_t record = shading_of(rdram, object);
    if (record == 0) {
        return;
    }
    const recomp::StackFrame frame(ctx, 8 + 12);
    const uint32_t angles = frame.address(), vector = frame.address(8);
    write_s16(rdram, angles, static_cast<int16_t>(-read_s16(rdram, object + tf::y_rotation)));
    write_s16(rdram, angles + 2, static_cast<int16_t>(-read_s16(rdram, object + tf::x_rotation)));
    write_s16(rdram, angles + 4, static_cast<int16_t>(-read_s16(rdram, object + tf::z_rotation)));

    scaled_vector(rdram, vector, record + shading::secondary_direction, -8.0f);
    recomp::call(vec3f_rotate_ypr, rdram, ctx, angles, vector);
    const uint32_t header = read_u32(rdram, object + obj::header);
    if (read_u8(rdram, header + hdr::ignores_lights) != 0 && flag != 0) {
        through_projection(rdram, ctx, vector);
    }
    const Vec3i second_light = truncated(rdram, vector, -1.0f);
    const int32_t strength = read_u8(rdram, record + shading::second_strength);

    scaled_vector(rdram, vector, record + shading::light_direction, 4.0f);
    if (flag != 0) {
        through_projection(rdram, ctx, vector);
    }
    recomp::call(vec3f_rotate_ypr, rdram, ctx, angles, vector);
    const Vec3i main_light = truncated(rdram, vector);

    const float brightness = read_f32(rdram, record + shading::brightness);
    const int32_t base = do_trunc_w_s(read_f32(rdram, record + shading::ambient) * brightness * 255.0f * b);
    const int32_t scale = do_trunc_w_s(read_f32(rdram, record + shading::diffuse) * brightness * 255.0f * b);
    shade_lit_vertices(rdram, m, object, [&](const int16_t* normals, uint32_t* words) {
        wide_passes().two_lights(normals, second_light, strength, main_light, base, scale, words);
    });
}

// (object, model, projection flag, brightness bits): one light turned into the
// object's frame.
RECOMP_FUNC void calc_dynamic_lighting_for_object_2(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calc_dynamic_lighting_for_object_2",
                                       game::vram::calc_dynamic_lighting_for_object_2);
    const auto [object, m, flag, b] = recomp::params<uint32_t, uint32_t, int16_t, float>(rdram, ctx);
    const uint32_t record = shading_of(rdram, object);
    if (record == 0) {
        return;
    }
    const recomp::StackFrame frame(ctx, 12 + tf::size + matrix_size);
    const uint32_t vector = frame.address(), transform = frame.address(12), matrix = frame.address(12 + tf::size);
    scaled_vector(rdram, vector, record + shading::light_direction, 4.0f);
    if (flag != 0) {
        through_projection(rdram, ctx, vector);
    }
    rotation_transform(rdram, transform, static_cast<int16_t>(-read_s16(rdram, object + tf::y_rotation)),
                       static_cast<int16_t>(-read_s16(rdram, object + tf::x_rotation)),
                       static_cast<int16_t>(-read_s16(rdram, object + tf::z_rotation)));
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, matrix, transform);
    recomp::call(mtxf_transform_dir, rdram, ctx, matrix, vector, vector);
    const Vec3i light = truncated(rdram, vector);

    const float level = b * read_f32(rdram, record + shading::brightness) * 255.0f;
    const int32_t base = do_trunc_w_s(level * read_f32(rdram, record + shading::ambient));
    const int32_t scale = do_trunc_w_s(level * read_f32(rdram, record + shading::diffuse));
    shade_lit_vertices(rdram, m, object, [&](const int16_t* normals, uint32_t* words) {
        wide_passes().one_light(normals, light, base, scale, words);
    });
}

// (model, z angle, x angle, y angle): the texture coordinates of the environment-mapped
// triangles from the normals turned by the object's rotation. The coordinate cache
// holds a batch's first 32 vertices; a triangle naming a later one keeps its
// coordinates.
RECOMP_FUNC void calc_env_mapping_for_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calc_env_mapping_for_object", game::vram::calc_env_mapping_for_object);
    const auto [m, z, x, y] = recomp::params<uint32_t, int16_t, int16_t, int16_t>(rdram, ctx);
    const recomp::StackFrame frame(ctx, tf::size + 2 * matrix_size);
    const uint32_t transform = frame.address(), float_matrix = frame.address(tf::size),
                   fixed_matrix = frame.address(tf::size + matrix_size);
    rotation_transform(rdram, transform, y, x, z);
    recomp::call(mtxf_from_transform, rdram, ctx, float_matrix, transform);
    recomp::call(mtxf_to_mtxs, rdram, ctx, float_matrix, fixed_matrix);

    EnvmapView view{game::fixed::read_rotation(rdram, fixed_matrix), {}, {}, {}};
    game::fixed::read_vec3s(rdram, envmap_direction, view.direction);

    const uint32_t textures = read_u32(rdram, m + model::textures);
    const uint32_t triangles = read_u32(rdram, m + model::triangles);
    const bool aligned_triangles = (triangles & 3) == 0;
    uint32_t normal = read_u32(rdram, m + model::normals);
    const int32_t count = batch_count(rdram, m);
    static_assert(envmap_uv_cache_entries == run_vertices);
    int16_t normals[3 * run_vertices] = {};
    // The coordinate cache as console memory holds it: a batch renews its first entries
    // and the rest keep what earlier batches (or earlier calls) left there. The whole
    // cache is stored back each time, the entries not renewed with their own values.
    uint32_t cache[envmap_uv_cache_entries];
    recomp::read_u32_block(rdram, envmap_uv_cache, cache, envmap_uv_cache_entries);
    for (int32_t i = 0; i < count; ++i) {
        const Batch b = batch_at(rdram, m, i);
        const int32_t vertices = b.end_vertex - b.first_vertex;
        if (!b.mapped()) {
            if (b.lit() && vertices > 0) {
                normal += normal_size * static_cast<uint32_t>(vertices);
            }
            continue;
        }
        const uint32_t texture =
            read_u32(rdram, textures + model::texture_entry_size * read_u8(rdram, b.address + batch::texture));
        view.su = uv_scale(texture != 0 ? read_u8(rdram, texture) : 0);
        view.sv = uv_scale(texture != 0 ? read_u8(rdram, texture + 1) : 0);
        const bool reflect = (b.flags & batch::flag_envmap_no_reflection) == 0;
        // Each normal is turned by the object's rotation (and reflected about the view
        // direction) in the shared vector, as the matrix and reflection routines do.
        // Only the cached vertices' coordinates and the vector the last vertex leaves
        // behind can be seen, so only those are worked out, in passes over plain arrays.
        const uint32_t cached = static_cast<uint32_t>(std::clamp<int32_t>(vertices, 0, envmap_uv_cache_entries));
        recomp::read_s16_block(rdram, normal, normals, 3 * cached);
        // Each cache entry is a word: the u halfword, then the v halfword.
        static_assert(envmap_uv_cache % 4 == 0);
        wide_passes().map(normals, view, reflect, cached, cache);
        recomp::write_u32_block(rdram, envmap_uv_cache, cache, envmap_uv_cache_entries);
        if (vertices > 0) {
            const uint32_t last = static_cast<uint32_t>(vertices - 1);
            int16_t n[3];
            if (last < cached) {
                std::copy_n(normals + 3 * last, 3, n);
            } else {
                recomp::read_s16_block(rdram, normal + normal_size * last, n, 3);
            }
            int32_t vector[3];
            turn(n, view.rotation, view.direction, reflect, vector);
            game::fixed::write_vec3s(rdram, envmap_vector, vector);
        }
        normal += normal_size * static_cast<uint32_t>(std::max(vertices, 0));
        const uint32_t first_triangle = triangles + tri::size * static_cast<uint32_t>(b.first_triangle);
        const uint32_t triangle_count =
            b.end_triangle > b.first_triangle ? static_cast<uint32_t>(b.end_triangle - b.first_triangle) : 0;
        if (aligned_triangles && !overlap(first_triangle, uint64_t{tri::size} * triangle_count, envmap_uv_cache,
                                          4 * envmap_uv_cache_entries)) {
            // The flag and index bytes are one word, and so is each corner's pair.
            static_assert(tri::size % 4 == 0 && tri::vertex_indices == 1 && tri::uvs % 4 == 0);
            for (uint32_t t = 0, triangle = first_triangle; t < triangle_count; ++t, triangle += tri::size) {
                const uint32_t head = recomp::read_u32(rdram, triangle);
                for (uint32_t corner = 0; corner < 3; ++corner) {
                    const uint32_t index = (head >> (16 - 8 * corner)) & 0xFF;
                    if (index < envmap_uv_cache_entries) {
                        recomp::write_u32(rdram, triangle + tri::uvs + 4 * corner, cache[index]);
                    }
                }
            }
            continue;
        }
        // Triangles off a word, or (in no model) over the cache itself: halfword by
        // halfword from console memory, and the cache read back after.
        for (int32_t t = b.first_triangle; t < b.end_triangle; ++t) {
            const uint32_t triangle = triangles + tri::size * static_cast<uint32_t>(t);
            for (uint32_t corner = 0; corner < 3; ++corner) {
                const uint32_t index = read_u8(rdram, triangle + tri::vertex_indices + corner);
                if (index >= envmap_uv_cache_entries) {
                    continue;
                }
                const uint32_t cached = envmap_uv_cache + 4 * index, uv = triangle + tri::uvs + 4 * corner;
                write_s16(rdram, uv, read_s16(rdram, cached));
                write_s16(rdram, uv + 2, read_s16(rdram, cached + 2));
            }
        }
        recomp::read_u32_block(rdram, envmap_uv_cache, cache, envmap_uv_cache_entries);
    }
}
