// Vertex animation of object models: the entry the game calls, a native
// implementation of the game's routine (optionally stepping only the frames between
// the last applied one and the new one), and a harness that runs both on the same
// input and reports every byte in which they differ.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recompiled_funcs/functions.h"
#include "recompiled_funcs/game_records.h"
#include "zorv/recomp_api/hooks.h"

namespace zorv::recomp_api {

namespace {

using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_u8;

// Offsets into the Object, its ObjectHeader, the ModelInstance and the ObjectModel.
constexpr uint32_t object_frame_raw = game::records::object::animation_frame; // s16, sixteenths of a frame
// A negative index is taken as model 0, and one past the header's count as the last model.
constexpr uint32_t object_model_index = game::records::object::model_index;   // s8
constexpr uint32_t object_animation = game::records::object::animation_index; // s8
constexpr uint32_t object_header = game::records::object::header;
constexpr uint32_t object_instances = game::records::object::models; // one ModelInstance address per model
constexpr uint32_t header_max_model = game::records::object_header::model_count;
constexpr uint32_t instance_model = game::records::model_instance::model;
constexpr uint32_t instance_buffers = game::records::model_instance::vertex_buffer_0; // two u32
constexpr uint32_t instance_work = game::records::model_instance::positions;
constexpr uint32_t instance_anim = game::records::model_instance::animation;
constexpr uint32_t instance_frame = game::records::model_instance::keyframe;
constexpr uint32_t instance_frame_raw = game::records::model_instance::frame;
constexpr uint32_t instance_header_values = game::records::model_instance::header_values; // four s16
// The low bit names the output buffer written last: 0 for the first, 1 for the second.
constexpr uint32_t instance_toggle = game::records::model_instance::buffer_toggle;
constexpr uint32_t model_vertices = game::records::object_model::vertices;
constexpr uint32_t model_vertex_count = game::records::object_model::vertex_count;
constexpr uint32_t model_animations = game::records::object_model::animations;
constexpr uint32_t model_animation_count = game::records::object_model::animation_count;
// How many working entries the frame deltas move. It is separate from the vertex count, since the
// index table maps vertices to entries.
constexpr uint32_t model_working_count = game::records::object_model::animated_vertex_count;
// One s16 per vertex: its entry in the working array, or -1 for a vertex the animation leaves
// alone.
constexpr uint32_t model_working_indices = game::records::object_model::animated_vertex_map;
constexpr uint32_t vertex_size = game::records::vertex::size;
// Three s16 coordinates for each entry, used for the working and the scratch array alike.
constexpr uint32_t working_size = 6;
constexpr uint32_t frame_header_size = game::records::model_animation::keyframe_header_size;
// Offsets, within a frame's header, of the four values that are blended between frames and stored
// in the instance.
constexpr const uint32_t (&header_value_offsets)[4] = game::records::model_animation::header_values;
// Used for the trace alone: a coordinate beyond it is counted but still written unchanged.
constexpr int out_of_range_limit = 2000;

// These limits keep a fault that repeats on each call from flooding stderr. Their counts start
// again only when override_anim_switches replaces the counters.
constexpr int max_diff_lines = 40;
constexpr int max_enter_lines = 40;
constexpr int max_out_of_range_lines = 64;
constexpr int max_modified_lines = 64;
constexpr int max_write_lines = 100000;

// State that outlives a single call: how many lines of each kind were printed, the checksums for
// the trace, and the timing of the current interval.
struct Counters {
    int diff_lines = 0;
    int enter_lines = 0;
    int out_of_range_lines = 0;
    int modified_lines = 0;
    int write_lines = 0;
    // Checksum of what was last written into each output buffer.
    std::unordered_map<uint32_t, uint64_t> buffer_sums;
    unsigned long long perf_calls = 0;
    unsigned long long perf_total_ns = 0;
    unsigned long long perf_max_ns = 0;
    // Empty until the first timed call, which starts the interval.
    std::optional<std::chrono::steady_clock::time_point> perf_last_line;
};

Counters counters;
// Empty until first asked for; filled from the environment or by override_anim_switches, whichever
// comes first.
std::optional<AnimSwitches> switches;

constexpr int max_refusal_lines = 64;
// Kept outside Counters, so override_anim_switches does not reset it.
int refusal_lines = 0;

// The object's records point outside console memory: nothing is animated.
void refuse_outside(uint32_t obj) {
    if (refusal_lines < max_refusal_lines) {
        std::fprintf(stderr, "[ANIM] obj=%08X: model data outside console memory; not animated\n", obj);
        ++refusal_lines;
    }
}

// Only the presence of the variable counts: setting it to 0 still turns the switch on.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Reads the environment once and keeps the answer, so later changes to the variables have no
// effect. The values are listed by position and must follow the member order of AnimSwitches.
const AnimSwitches& current_switches() {
    if (!switches) {
        switches = AnimSwitches{env_set("QMR_ANIM_COMPARE"), env_set("QMR_ANIM_NATIVE"), env_set("QMR_ANIM_PERF"),
                                env_set("QMR_ANIM_TRACE"), env_set("QMR_ANIM_INCREMENTAL")};
    }
    return *switches;
}

// The object's current model instance and what it animates.
struct Target {
    uint32_t inst;
    uint32_t model;
    uint32_t anims;
    int32_t anim_count;
};

// The records on the way from the object to its model, each checked to lie in
// console memory before it is read; empty when one does not.
std::optional<Target> resolve(const uint8_t* rdram, uint32_t obj) {
    if (!recomp::console_range_valid(obj, object_instances + 4)) {
        return std::nullopt;
    }
    const uint32_t header = read_u32(rdram, obj + object_header);
    if (!recomp::console_range_valid(header, header_max_model + 1)) {
        return std::nullopt;
    }
    // At most the last model of the header's count (an unsigned byte: a kind may have
    // 128 models or more); a header without models has nothing to animate.
    int32_t m = std::max<int32_t>(read_s8(rdram, obj + object_model_index), 0);
    // Index 7 with a count of 3 becomes 2. A count of 0 gives -1, which the next test catches.
    m = std::min<int32_t>(m, int32_t{read_u8(rdram, header + header_max_model)} - 1);
    // An all-zero Target means "valid, but nothing to animate", unlike the empty result for bad
    // addresses. Callers see it as anims == 0, so no refusal is logged.
    if (m < 0) {
        return Target{};
    }
    const uint32_t table = read_u32(rdram, obj + object_instances) + 4u * static_cast<uint32_t>(m);
    if (!recomp::console_range_valid(table, 4)) {
        return std::nullopt;
    }
    const uint32_t inst = read_u32(rdram, table);
    if (!recomp::console_range_valid(inst, instance_toggle + 1)) {
        return std::nullopt;
    }
    const uint32_t model = read_u32(rdram, inst + instance_model);
    if (!recomp::console_range_valid(model, model_working_indices + 4)) {
        return std::nullopt;
    }
    // The animation table's address is passed on unchecked; the caller checks the one entry it
    // uses once the animation number is known.
    return Target{inst, model, read_u32(rdram, model + model_animations),
                  read_s16(rdram, model + model_animation_count)};
}

// Whether every array the native animation reads or writes for this step lies in
// console memory: the animation entry, the model's vertices and index table, the
// working, scratch and output arrays, and the frame data up to the record after
// the highest frame visited.
bool arrays_in_rdram(const uint8_t* rdram, const Target& t, uint32_t entry, int32_t highest_frame) {
    // An entry is two words: the address of the frame data and the number of frames.
    if (!recomp::console_range_valid(entry, 8)) {
        return false;
    }
    const uint32_t vertex_count = read_u16(rdram, t.model + model_vertex_count);
    const uint32_t n = read_u16(rdram, t.model + model_working_count);
    const uint32_t indices = read_u32(rdram, t.model + model_working_indices);
    if (!recomp::console_range_valid(indices, 2ull * vertex_count) ||
        !recomp::console_range_valid(read_u32(rdram, t.model + model_vertices), uint64_t{vertex_size} * vertex_count)) {
        return false;
    }
    int32_t largest = -1;
    for (uint32_t k = 0; k < vertex_count; ++k) {
        const int32_t e = read_s16(rdram, indices + 2 * k);
        // -1 is the only negative value with a meaning; anything lower would become an address
        // before the working array.
        if (e < -1) {
            return false;
        }
        largest = std::max(largest, e);
    }
    // Deltas touch entries 0 to n - 1, while the index table may name higher ones, so the larger
    // need counts. With n = 10 and a highest index of 14 there are 15 entries, or 90 bytes.
    const uint64_t working = std::max<uint64_t>(n, static_cast<uint64_t>(largest + 1));
    const uint32_t scratch = read_u32(rdram, vram::anim_subframe_scratch);
    const uint32_t data = read_u32(rdram, entry);
    const uint64_t stride = 3ull * n + frame_header_size;
    // The first term ends after the deltas of the record following the highest frame, which the
    // sub-frame step reads. The second covers the frame 0 positions, which are six bytes an entry
    // and can reach further when the index table goes beyond n.
    const uint64_t data_end = std::max<uint64_t>(stride * static_cast<uint64_t>(highest_frame + 2) + 3ull * n,
                                                 frame_header_size + working_size * working);
    // Both output buffers are checked although a step writes just one, because the toggle switches
    // between them. A scratch address of 0 is allowed, since the step then skips that array.
    return recomp::console_range_valid(read_u32(rdram, t.inst + instance_work), working_size * working) &&
           (scratch == 0 || recomp::console_range_valid(scratch, working_size * working)) &&
           recomp::console_range_valid(read_u32(rdram, t.inst + instance_buffers),
                                       uint64_t{vertex_size} * vertex_count) &&
           recomp::console_range_valid(read_u32(rdram, t.inst + instance_buffers + 4),
                                       uint64_t{vertex_size} * vertex_count) &&
           recomp::console_range_valid(data, data_end);
}

// Frame 0 holds a header and full s16 positions, 6 * n bytes; each later record holds a header and
// 3 * n delta bytes. The extra 3 * n of frame 0 shifts the later headers. With n = 10, record 1
// starts at 30 + stride, which is the header size plus 60, right after frame 0's positions.
uint32_t frame_header(uint32_t data, uint32_t n, uint32_t stride, int32_t frame) {
    return frame == 0 ? data : data + 3 * n + stride * static_cast<uint32_t>(frame);
}

// Moves the n working entries by one record of signed byte deltas, forwards with sign 1 and back
// with -1. Results wrap to 16 bits, so a step back undoes a step forward exactly: 32767 + 1 is
// stored as -32768, and taking 1 away gives 32767 again.
void add_deltas(uint8_t* rdram, uint32_t work, uint32_t deltas, uint32_t n, int sign) {
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const uint32_t at = work + working_size * i + 2 * axis;
            const int value = read_s16(rdram, at) + sign * read_s8(rdram, deltas + 3 * i + axis);
            write_s16(rdram, at, static_cast<int16_t>(value));
        }
    }
}

// Covers just the coordinates the animation writes. Unmapped vertices and the other vertex bytes
// are left out, so a change to them is not reported as a modified buffer. The multiplication makes
// the order of the values count.
uint64_t buffer_sum(const uint8_t* rdram, uint32_t dest, uint32_t indices, uint32_t vertex_count) {
    uint64_t sum = 0;
    for (uint32_t k = 0; k < vertex_count; ++k) {
        if (read_s16(rdram, indices + 2 * k) == -1) {
            continue;
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            sum = sum * 31 +
                  static_cast<uint64_t>(static_cast<int64_t>(read_s16(rdram, dest + vertex_size * k + 2 * axis)));
        }
    }
    return sum;
}

// A region of console memory compared byte by byte, widened to whole words.
struct Region {
    const char* name;
    uint32_t start;
    uint32_t size;
    // The bytes before either routine ran, put back between the two runs.
    std::vector<uint8_t> before;
    // The bytes the native routine left behind, kept for the comparison.
    std::vector<uint8_t> native;
};

// Rounds the start down and the end up to a word: address 0x80001006 with length 5 becomes
// 0x80001004 to 0x8000100C, 8 bytes.
void add_region(std::vector<Region>& regions, const char* name, uint32_t address, uint32_t length) {
    if (length == 0) {
        return;
    }
    const uint32_t start = address & ~3u;
    const uint32_t end = (address + length + 3) & ~3u;
    // An end at or below the start means that the 32-bit sum has wrapped.
    if (end <= start || !recomp::console_range_valid(start, end - start)) {
        return; // nothing sensible to compare outside console memory
    }
    regions.push_back({name, start, end - start, {}, {}});
}

// Lists the memory the comparison saves, restores and checks. The addresses are read before either
// routine runs, so both are judged on the same regions.
std::vector<Region> comparison_regions(const uint8_t* rdram, const Target& t) {
    std::vector<Region> regions;
    const uint32_t vertex_count = read_u16(rdram, t.model + model_vertex_count);
    const uint32_t n = read_u16(rdram, t.model + model_working_count);
    const uint32_t indices = read_u32(rdram, t.model + model_working_indices);
    int32_t largest = -1;
    for (uint32_t k = 0; k < vertex_count; ++k) {
        largest = std::max<int32_t>(largest, read_s16(rdram, indices + 2 * k));
    }
    add_region(regions, "inst", t.inst + instance_anim, 16);
    add_region(regions, "work", read_u32(rdram, t.inst + instance_work),
               static_cast<uint32_t>(largest + 1) * working_size);
    if (const uint32_t scratch = read_u32(rdram, vram::anim_subframe_scratch); scratch != 0) {
        add_region(regions, "scratch", scratch, n * working_size);
    }
    // Both buffers are included, because the toggle that picks one is flipped inside the routines.
    add_region(regions, "dest0", read_u32(rdram, t.inst + instance_buffers), vertex_count * vertex_size);
    add_region(regions, "dest1", read_u32(rdram, t.inst + instance_buffers + 4), vertex_count * vertex_size);
    return regions;
}

void copy_out(const uint8_t* rdram, const Region& r, std::vector<uint8_t>& out) {
    const uint8_t* from = rdram + recomp::rdram_offset(r.start);
    out.assign(from, from + r.size);
}

// A copy of ctx whose odd-register pointer points into the copy.
recomp_context copy_context(const recomp_context* ctx) {
    recomp_context copy = *ctx;
    const auto* base = reinterpret_cast<const char*>(ctx);
    const auto* odd = reinterpret_cast<const char*>(ctx->f_odd);
    // A plain copy would still point into the original, and the native run would then change the
    // odd float registers the game's routine is about to use. A pointer to somewhere else is kept
    // as it is.
    if (odd >= base && odd < base + sizeof(recomp_context)) {
        copy.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&copy) + (odd - base));
    }
    return copy;
}

// Saves the regions, runs the native routine on a copied context, keeps its output, restores the
// regions and then runs the game's routine on the real context. The game's result is therefore the
// one that stays in memory and registers.
void compare_animations(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t obj = static_cast<uint32_t>(ctx->r4);
    const std::optional<Target> t = resolve(rdram, obj);
    // Without a model or animation table there are no regions to set up, so the game's routine
    // runs alone.
    if (!t || t->anims == 0) {
        obj_animate_recomp(rdram, ctx);
        return;
    }
    std::vector<Region> regions = comparison_regions(rdram, *t);
    for (Region& r : regions) {
        copy_out(rdram, r, r.before);
    }
    recomp_context native_ctx = copy_context(ctx);
    obj_animate_native(rdram, &native_ctx);
    for (Region& r : regions) {
        // The native output must be saved before the restore on the next line overwrites it.
        copy_out(rdram, r, r.native);
        std::memcpy(rdram + recomp::rdram_offset(r.start), r.before.data(), r.size);
    }
    obj_animate_recomp(rdram, ctx);

    const int frame_raw = read_s16(rdram, obj + object_frame_raw);
    for (const Region& r : regions) {
        const uint8_t* game = rdram + recomp::rdram_offset(r.start);
        // The limit is shared by all regions and calls, so one badly differing region can use up
        // all 40 lines.
        for (size_t i = 0; i < r.size && counters.diff_lines < max_diff_lines; ++i) {
            if (r.native[i] != game[i]) {
                std::fprintf(stderr, "[ANIM-DIFF] %s +0x%zx: native=%02X orig=%02X (obj=%08X frameRaw=%d)\n", r.name, i,
                             r.native[i], game[i], obj, frame_raw);
                ++counters.diff_lines;
            }
        }
    }
    const auto native_v0 = static_cast<int32_t>(native_ctx.r2);
    const auto game_v0 = static_cast<int32_t>(ctx->r2);
    if (native_v0 != game_v0 && counters.diff_lines < max_diff_lines) {
        std::fprintf(stderr, "[ANIM-DIFF] return native=%d orig=%d\n", native_v0, game_v0);
        ++counters.diff_lines;
    }
}

// Times just the routine itself and adds it to the running interval. The report is made from here,
// so it appears on the first call after the interval has ended, not on a timer.
void timed_animation(uint8_t* rdram, recomp_context* ctx, bool native) {
    const auto start = std::chrono::steady_clock::now();
    (native ? obj_animate_native : obj_animate_recomp)(rdram, ctx);
    const auto end = std::chrono::steady_clock::now();
    const auto ns =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    // Starts the interval at the first timed call, so the first report also covers a full second.
    if (!counters.perf_last_line) {
        counters.perf_last_line = start;
    }
    ++counters.perf_calls;
    counters.perf_total_ns += ns;
    counters.perf_max_ns = std::max(counters.perf_max_ns, ns);
    // Passes once a full second or more has gone by since the last report.
    if (end - *counters.perf_last_line > std::chrono::nanoseconds{999'999'999}) {
        std::fprintf(stderr, "[ANIM PERF] mode=%s calls=%llu avg=%.1f us max=%llu us\n",
                     native ? "native-incremental" : "recompiled-retail", counters.perf_calls,
                     static_cast<double>(counters.perf_total_ns) / static_cast<double>(counters.perf_calls) / 1000.0,
                     counters.perf_max_ns / 1000);
        // Each report starts a new interval, so the average and maximum never mix in older calls.
        counters.perf_calls = 0;
        counters.perf_total_ns = 0;
        counters.perf_max_ns = 0;
        counters.perf_last_line = end;
    }
}

} // namespace

AnimSwitches anim_switches() { return current_switches(); }

// Also clears the counters, so line limits, buffer checksums and timing begin afresh under the new
// switches.
void override_anim_switches(const AnimSwitches& value) {
    switches = value;
    counters = Counters{};
}

} // namespace zorv::recomp_api

// Picks one path by precedence: comparison first, then timing, then the native switch. Under
// timing, the native switch still decides which routine is measured. With no switch set, the
// game's recompiled routine runs.
RECOMP_FUNC void obj_animate(uint8_t* rdram, recomp_context* ctx) {
    const zorv::recomp_api::AnimSwitches& sw = zorv::recomp_api::current_switches();
    if (sw.compare) {
        zorv::recomp_api::compare_animations(rdram, ctx);
    } else if (sw.perf) {
        zorv::recomp_api::timed_animation(rdram, ctx, sw.native);
    } else if (sw.native) {
        obj_animate_native(rdram, ctx);
    } else {
        obj_animate_recomp(rdram, ctx);
    }
}

// Brings the working positions to the requested whole frame, adds the sub-frame step and writes
// the result to the output buffer not used last. Returns 1 in r2 when a buffer was written, and 0
// when nothing changed or the data was refused. Console memory is not written until the checks
// have passed.
RECOMP_FUNC void obj_animate_native(uint8_t* rdram, recomp_context* ctx) {
    using namespace zorv::recomp_api;
    const AnimSwitches& sw = current_switches();
    Counters& c = counters;
    const uint32_t obj = static_cast<uint32_t>(ctx->r4);
    const std::optional<Target> resolved = resolve(rdram, obj);
    if (!resolved) {
        refuse_outside(obj);
        ctx->r2 = 0;
        return;
    }
    const Target& t = *resolved;
    // A table that claims no animations has no entry to index.
    if (t.anims == 0 || t.anim_count <= 0) {
        ctx->r2 = 0;
        return;
    }
    int32_t raw = read_s16(rdram, obj + object_frame_raw);
    const int32_t requested = read_s8(rdram, obj + object_animation);
    const int32_t applied_anim = read_s16(rdram, t.inst + instance_anim);
    // Nothing to do when frame and animation both match what was applied last. The animation is
    // compared as the object holds it, before clamping: a request for 9 in a table of 4 is applied
    // as 3 and so does not match on the next call.
    if (raw == read_s16(rdram, t.inst + instance_frame_raw) && requested == applied_anim) {
        ctx->r2 = 0;
        return;
    }
    const int32_t anim = std::min(std::max(requested, 0), t.anim_count - 1);
    const uint32_t entry = t.anims + 8u * static_cast<uint32_t>(anim);
    if (!recomp::console_range_valid(entry, 8)) {
        refuse_outside(obj);
        ctx->r2 = 0;
        return;
    }
    // The last usable frame is two below the count, because blending also reads the following
    // record. With 8 frames, records 0 to 7, last is 6 and its blend reads record 7.
    const int32_t last = read_s32(rdram, entry + 4) - 2;
    // Sixteenths to whole frames: 37 is frame 2 with 5 sixteenths left over. Division rounds
    // toward zero, so -5 also gives 0, which is why the sign of raw is tested separately below.
    int32_t frame = raw / 16;
    bool changed = anim != applied_anim;
    // Past the last frame the animation starts over; so does a negative frame,
    // which has no record to step to.
    if (frame > last || raw < 0) {
        raw = 0;
        frame = 0;
        changed = true;
    }
    // The frame the working positions stand at, or -1 to rebuild them. It must be read before the
    // new frame is stored below. Without the incremental switch, or after a change of animation or
    // a restart, it is always -1.
    int32_t from = (sw.incremental && !changed) ? read_s16(rdram, t.inst + instance_frame) : -1;
    if (from > last) {
        from = -1; // not a frame of this animation: recompute from frame 0
    }
    // Stepping back reads the records from the old frame down, so the higher of the two frames
    // sets how much data is needed.
    if (!arrays_in_rdram(rdram, t, entry, std::max(frame, from))) {
        refuse_outside(obj);
        ctx->r2 = 0;
        return;
    }
    // Stored only now, after the last refusal, so a refused call leaves the instance unmarked and
    // the next call tries again.
    write_s16(rdram, t.inst + instance_anim, static_cast<int16_t>(anim));
    write_s16(rdram, t.inst + instance_frame_raw, static_cast<int16_t>(raw));
    write_s16(rdram, t.inst + instance_frame, static_cast<int16_t>(frame));

    const uint32_t data = read_u32(rdram, entry);
    const uint32_t n = read_u16(rdram, t.model + model_working_count);
    const uint32_t stride = 3 * n + frame_header_size;
    const uint32_t work = read_u32(rdram, t.inst + instance_work);
    const uint32_t vertex_count = read_u16(rdram, t.model + model_vertex_count);
    const uint32_t vertices = read_u32(rdram, t.model + model_vertices);
    const uint32_t indices = read_u32(rdram, t.model + model_working_indices);
    const uint32_t scratch = read_u32(rdram, vram::anim_subframe_scratch);
    if (sw.trace && c.enter_lines < max_enter_lines) {
        std::fprintf(stderr,
                     "[ANIM] enter obj=%08X inst=%08X model=%08X work=%08X anims=%08X scratch=%08X frame=%d last=%d\n",
                     obj, t.inst, t.model, work, t.anims, scratch, frame, last);
        ++c.enter_lines;
    }

    // Rebuilds the working positions from scratch: the model's own vertex plus the offset stored
    // for frame 0. Frame 0 itself always takes this path, as it needs no deltas.
    if (frame == 0 || from < 0) {
        for (uint32_t k = 0; k < vertex_count; ++k) {
            const int32_t e = read_s16(rdram, indices + 2 * k);
            if (e == -1) {
                continue;
            }
            const uint32_t w = work + working_size * static_cast<uint32_t>(e);
            const uint32_t base = data + frame_header_size + working_size * static_cast<uint32_t>(e);
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const int value =
                    read_s16(rdram, vertices + vertex_size * k + 2 * axis) + read_s16(rdram, base + 2 * axis);
                write_s16(rdram, w + 2 * axis, static_cast<int16_t>(value));
            }
        }
        // The working array now stands at frame 0, so the loop below applies each record up to the
        // target.
        from = 0;
    }
    // The deltas that lead to frame f lie at stride * (f + 1). Going from 2 to 4 applies those of
    // frame 3 at stride * 4, then those of frame 4 at stride * 5.
    for (; from < frame; ++from) {
        add_deltas(rdram, work, data + stride * static_cast<uint32_t>(from + 2), n, 1);
    }
    // The same records taken back in reverse order: from 4 to 2 subtracts stride * 5, then stride
    // * 4. At most one of these two loops does anything.
    for (; from > frame; --from) {
        add_deltas(rdram, work, data + stride * static_cast<uint32_t>(from + 1), n, -1);
    }

    // The sixteenths past the whole frame, 0 to 15; raw 37 leaves 5.
    const int32_t g = raw & 15;
    const uint32_t next = data + stride * static_cast<uint32_t>(frame + 2);
    // The game always sets the scratch address first; without one there is no
    // sub-frame step to write or add.
    if (scratch != 0) {
        // Writes the part of the next record's deltas that belongs to this moment, kept apart so
        // that the working array stays on a whole frame for later steps. The shift rounds down: 5
        // sixteenths of -10 is -50 >> 4, or -4. At g = 0 the zeros must still be written, as the
        // output loop adds this array.
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                write_s16(rdram, scratch + working_size * i + 2 * axis,
                          static_cast<int16_t>((g * read_s8(rdram, next + 3 * i + axis)) >> 4));
            }
        }
    }
    const uint32_t current_header = frame_header(data, n, stride, frame);
    const uint32_t next_header = frame_header(data, n, stride, frame + 1);
    for (int i = 0; i < 4; ++i) {
        // Byte by byte: with an odd number of moving vertices the records start on odd bytes.
        const auto value = [rdram](uint32_t at) {
            return static_cast<int32_t>(static_cast<int16_t>(read_u8(rdram, at) << 8 | read_u8(rdram, at + 1)));
        };
        const int32_t cv = value(current_header + header_value_offsets[i]);
        const int32_t xv = value(next_header + header_value_offsets[i]);
        // Blends from this frame's value toward the next one's, rounding down: 100 toward 60 at 5
        // sixteenths is 100 + (-200 >> 4), or 87.
        write_s16(rdram, t.inst + instance_header_values + 2 * i, static_cast<int16_t>(cv + (((xv - cv) * g) >> 4)));
    }

    // Flips before choosing, so the buffer filled by the previous step stays intact while this one
    // is written. A toggle of 0 becomes 1 and selects the second address.
    const uint8_t toggle = read_u8(rdram, t.inst + instance_toggle) ^ 1;
    write_u8(rdram, t.inst + instance_toggle, toggle);
    const uint32_t dest = read_u32(rdram, t.inst + instance_buffers + ((toggle & 1) != 0 ? 4u : 0u));
    if (sw.trace) {
        // Has to run before the buffer is overwritten. A buffer not written under the trace so far
        // has no checksum and is skipped.
        const auto found = c.buffer_sums.find(dest);
        if (found != c.buffer_sums.end() && found->second != buffer_sum(rdram, dest, indices, vertex_count) &&
            c.modified_lines < max_modified_lines) {
            std::fprintf(stderr, "[ANIM] buffer %08X MODIFIED externally since we wrote it\n", dest);
            ++c.modified_lines;
        }
    }
    int out_of_range = 0;
    // Writes three coordinates for each mapped vertex. Unmapped vertices, and the bytes after the
    // coordinates, keep what the buffer already held.
    for (uint32_t k = 0; k < vertex_count; ++k) {
        const int32_t e = read_s16(rdram, indices + 2 * k);
        if (e == -1) {
            continue;
        }
        const uint32_t w = work + working_size * static_cast<uint32_t>(e);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            int value = read_s16(rdram, w + 2 * axis);
            if (scratch != 0) {
                value += read_s16(rdram, scratch + working_size * static_cast<uint32_t>(e) + 2 * axis);
            }
            const auto coordinate = static_cast<int16_t>(value);
            write_s16(rdram, dest + vertex_size * k + 2 * axis, coordinate);
            if (coordinate > out_of_range_limit || coordinate < -out_of_range_limit) {
                // Counts coordinates, so a single vertex can add up to three.
                ++out_of_range;
            }
        }
    }
    if (sw.trace) {
        // Taken after the writes, as the reference for the next time this buffer comes round.
        c.buffer_sums[dest] = buffer_sum(rdram, dest, indices, vertex_count);
        if (out_of_range > 0 && c.out_of_range_lines < max_out_of_range_lines) {
            std::fprintf(stderr,
                         "[ANIM] native obj_animate out-of-range verts=%d anim=%d frame=%d last=%d verts/frame=%d "
                         "data=%08X\n",
                         out_of_range, anim, frame, last, static_cast<int>(n), data);
            ++c.out_of_range_lines;
        }
        if (c.write_lines < max_write_lines) {
            std::fprintf(stderr, "[ANIM] wrote dest=%08X n=%d anim=%d frame=%d v0=(%d,%d,%d) v1=(%d,%d,%d)\n", dest,
                         static_cast<int>(vertex_count), anim, frame, read_s16(rdram, dest), read_s16(rdram, dest + 2),
                         read_s16(rdram, dest + 4), read_s16(rdram, dest + 10), read_s16(rdram, dest + 12),
                         read_s16(rdram, dest + 14));
            ++c.write_lines;
        }
    }
    ctx->r2 = 1;
}
