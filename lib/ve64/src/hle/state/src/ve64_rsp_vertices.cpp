// The vertex and triangle side of the geometry co-processor: vertex loads record their
// batches into the workload's draw data (the GPU lights and transforms them later),
// with a clip and a screen position per vertex computed here for what cannot wait:
// winding, framebuffer bounds, depth branches and billboards.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/ve64_fixed_rect.h"
#include "common/ve64_rdram.h"
#include "hle/ve64_console_bytes.h"
#include "hle/ve64_rsp.h"
#include "hle/ve64_state.h"
#include "ve64_float_conversion.h"

namespace VE64 {

namespace {

constexpr uint32_t G_FOG = 0x00010000u;
constexpr uint32_t G_LIGHTING = 0x00020000u;
constexpr uint32_t G_TEXTURE_GEN = 0x00040000u;
constexpr uint32_t G_TEXTURE_GEN_LINEAR = 0x00080000u;
constexpr uint32_t G_POSITIONAL_LIGHTING = 0x00400000u;
constexpr uint32_t DepthUpdateBit = 0x20u;
constexpr uint32_t VertexBufferSize = 256;
constexpr uint32_t LightRecordCount = 8;

bool destinationFits(uint32_t first, uint32_t count) {
    return first < VertexBufferSize && uint64_t(first) + count <= VertexBufferSize;
}

hlslpp::float3 colorBytes(const RSP::ConsoleRecord& r, uint32_t offset) {
    return hlslpp::float3(r.u8(offset) / 255.0f, r.u8(offset + 1) / 255.0f, r.u8(offset + 2) / 255.0f);
}

// Point lights keep their position and attenuation bytes; every other light its raw
// signed direction, which the GPU normalises itself.
interop::RSPLight gpuLight(const RSP::ConsoleRecord& r, bool pointLights) {
    interop::RSPLight light;
    light.col = colorBytes(r, 0);
    light.colc = colorBytes(r, 4);
    if (pointLights && r.u8(3) != 0) {
        light.posDir = hlslpp::float3(r.s16(8), r.s16(10), r.s16(12));
        light.kc = r.u8(3);
        light.kl = r.u8(7);
        light.kq = r.u8(14);
    } else {
        light.posDir = hlslpp::float3(r.s8(8), r.s8(9), r.s8(10));
    }
    return light;
}

// The interpreter steps one command after the handler, onto the target.
void jumpBefore(const uint8_t* target, DisplayList** displayList) {
    if (target != nullptr) {
        *displayList = reinterpret_cast<DisplayList*>(const_cast<uint8_t*>(target)) - 1;
    }
}

// Four floats as one value: the vertex transform works on all four columns at once.
using Lanes = float __attribute__((vector_size(16)));
using Quads = int32_t __attribute__((vector_size(16)));
using Words = uint32_t __attribute__((vector_size(16)));
using Pair = float __attribute__((vector_size(8)));
Lanes lanes(const hlslpp::float4& v) { return Lanes{v.x, v.y, v.z, v.w}; }
Lanes lanesAt(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Grows a draw-data list by n entries (zeroed) and returns the first of them; vertex
// batches fill their entries in place instead of appending value by value.
template <typename T> T* grow(std::vector<T>& list, size_t n) {
    const size_t at = list.size();
    list.resize(at + n);
    return list.data() + at;
}

// The least and greatest of three values, false when one is NaN. floorToInt and
// ceilToInt never decrease as their argument grows, so over a triangle they need only
// its extremes; a NaN (rounded to 0 wherever it lies) takes the value-by-value way.
bool extremes(float a, float b, float c, float& low, float& high) {
    low = std::min(std::min(a, b), c);
    high = std::max(std::max(a, b), c);
    return !std::isnan(a) && !std::isnan(b) && !std::isnan(c);
}

// Screen positions within the reach (every position a game draws at): no clamp or
// saturation of the conversions can act on them, so those are the plain ones. A NaN
// is not within it. Within it, a triangle's bounds on both axes at once, in the first
// two lanes: floorToInt of four times the least value and four times ceilToInt of the
// greatest, the extremes taken as std::min and std::max take them. False, with nothing
// written, when a corner lies outside the reach.
constexpr float Reach = 1048576.0f;
constexpr float Infinity = std::numeric_limits<float>::infinity();
bool reachBounds(const float* p0, const float* p1, const float* p2, int32_t (&ul)[2], int32_t (&lr)[2]) {
    const Lanes a = lanesAt(p0), b = lanesAt(p1), c = lanesAt(p2);
    const Quads magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
    const Lanes reach = {Reach, Reach, Reach, Reach};
    const Quads within = ((Lanes)((Quads)a & magnitude) <= reach) & ((Lanes)((Quads)b & magnitude) <= reach) &
                         ((Lanes)((Quads)c & magnitude) <= reach);
    if (!(within[0] & within[1])) {
        return false;
    }
    // Lane by lane the comparisons std::min and std::max make, each one instruction.
    const Lanes leastAB = b < a ? b : a;
    const Lanes least = c < leastAB ? c : leastAB;
    const Lanes mostAB = a < b ? b : a;
    const Lanes most = mostAB < c ? c : mostAB;
    // The depth lanes take no part; zero keeps their conversions in range.
    const Quads axes = {-1, -1, 0, 0};
    const Quads low = __builtin_convertvector((Lanes)((Quads)least & axes) * 4.0f, Quads);
    const Lanes high = (Lanes)((Quads)most & axes);
    const Quads toward = __builtin_convertvector(high, Quads);
    // A true comparison is -1: toward + 1 where it falls short of the greatest.
    const Quads up = (toward - (__builtin_convertvector(toward, Lanes) < high)) * 4;
    ul[0] = low[0];
    ul[1] = low[1];
    lr[0] = up[0];
    lr[1] = up[1];
    return true;
}

// Four times ceilToInt(v), saturated to the int32 range: a screen bound's lower-right
// edge in quarter pixels.
int32_t quarterOf(int32_t c) { return c > INT32_MAX / 4 ? INT32_MAX : (c < INT32_MIN / 4 ? INT32_MIN : c * 4); }
int32_t quarterCeil(float v) { return quarterOf(ceilToInt(v)); }

// Element by element: a handful of values, where a call to copy them costs more than
// the copy (push_back keeps a reference into the list valid while it grows).
template <typename T, size_t N> void appendCopy(std::vector<T>& list, uint32_t n) {
    for (size_t k = 0; k < N; k++) {
        list.push_back(list[size_t(n) * N + k]);
    }
}

// A list grown by count vertices of N values each, the new ones to be filled with
// copies of earlier ones, each vertex's values moved as one block.
template <typename T, size_t N> struct Gathered {
    Gathered(std::vector<T>& list, uint32_t count) : out(grow(list, N * count)), in(list.data()) {}
    void copy(uint32_t i, size_t source) const { std::memcpy(out + N * i, in + source * N, sizeof(T) * N); }
    T* out;
    const T* in;
};

// A pair of texture coordinates as the draw data holds them, s then t, in one word.
uint64_t coordinateBits(float s, float t) {
    const float pair[2] = {s, t};
    uint64_t bits;
    std::memcpy(&bits, pair, sizeof(bits));
    return bits;
}

// Whether draw-data vertex n has these texture coordinates (coordinateBits) and no
// generated ones, so that a change to them leaves it as it is. Bit patterns compare,
// not values.
bool holdsCoordinates(const float* coordinates, const uint16_t* lookAts, uint32_t n, uint64_t st) {
    uint64_t held;
    std::memcpy(&held, coordinates + size_t(n) * 2, sizeof(held));
    return held == st && lookAts[n] == 0;
}

} // namespace

void RSP::setVertex(uint32_t address, uint32_t count, uint32_t first) {
    if (!destinationFits(first, count)) {
        return;
    }
    const uint32_t source = fromSegmentedMasked(address);
    const uint8_t* p = readable(source, count * 16);
    if (p == nullptr) {
        return;
    }
    // Both sides hold RDRAM words, and the source is word aligned.
    for (uint32_t i = 0; i < count; i++) {
        std::memcpy(vertices[first + i].bytes.data(), p + 16 * i, 16);
    }
    setVertexCommon(first, first + count, source, 16, true);
}

void RSP::setVertexTAVIK(uint32_t address, uint32_t count, uint32_t first) {
    if (!destinationFits(first, count)) {
        return;
    }
    const uint32_t source = fromSegmentedMaskedTAVIK(address);
    const uint8_t* p = readable(source, count * 12);
    if (p == nullptr) {
        return;
    }
    const ConsoleBytes record(state->RDRAM, p);
    // Every colour the batch names must be readable before any entry changes.
    for (uint32_t i = 0; i < count; i++) {
        if (readable(vertexColorAddress + record.u8(12 * i + 7), 4) == nullptr) {
            return;
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = 12 * i;
        ConsoleRecord& v = vertices[first + i];
        v.setS16(0, record.s16(at));
        v.setS16(2, record.s16(at + 2));
        v.setS16(4, record.s16(at + 4));
        v.setS16(8, record.s16(at + 8));
        v.setS16(10, record.s16(at + 10));
        const ConsoleBytes color(state->RDRAM, readable(vertexColorAddress + record.u8(at + 7), 4));
        for (uint32_t c = 0; c < 4; c++) {
            v.setU8(12 + c, color.u8(c));
        }
    }
    setVertexCommon(first, first + count, source, 12, true);
}

void RSP::setVertexEXV1(uint32_t address, uint32_t count, uint32_t first) {
    if (!destinationFits(first, count)) {
        return;
    }
    const uint32_t source = fromSegmentedMasked(address);
    const uint8_t* p = readable(source, count * 24);
    if (p == nullptr) {
        return;
    }
    const ConsoleBytes record(state->RDRAM, p);
    DrawData& d = state->workload().drawData;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = 24 * i;
        std::memcpy(vertices[first + i].bytes.data(), p + at, 16);
        for (uint32_t axis = 0; axis < 3; axis++) {
            d.velFloats.push_back(float(record.s16(at + 2 * axis) - record.s16(at + 16 + 2 * axis)));
        }
        d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
    }
    setVertexCommon(first, first + count, source, 24, false);
}

void RSP::setVertexSegmentV1(bool enabled, uint32_t index, uint32_t address, uint32_t reference) {
    // The command's field can name segments that do not exist.
    if (index > 1) {
        return;
    }
    extended.vertexSegmentEnabled[index] = enabled;
    extended.vertexSegmentAddresses[index] = address;
    extended.vertexSegmentReferences[index] = reference;
}

void RSP::setVertexCommon(uint32_t first, uint32_t end, uint32_t address, uint32_t stride, bool zeroVelocities) {
    using hlslpp::mul;
    Workload& w = state->workload();
    const uint32_t g = geometryMode();

    recordModelGroup();

    // The world transform, once per change of the model or view-projection.
    if (modelViewProjChanged) {
        modelViewProjMatrix = mul(modelMatrix(), viewProjMatrix());
        modelViewProjChanged = false;
        modelViewProjInserted = false;
        curWorldIndex = static_cast<uint16_t>(w.drawData.worldTransforms.size());
        w.drawData.worldTransforms.push_back(mul(modelMatrix(), extended.viewProjMatrix));
        recordWorldTransform();
    } else if (modelViewProjInserted) {
        // The game wrote the product itself: the model is what remains after taking the
        // view-projection back out.
        modelViewProjInserted = false;
        if (!invViewProjValid) {
            invViewProjMatrixStack[projectionMatrixStackSize - 1] = hlslpp::inverse(viewProjMatrix());
            invViewProjValid = true;
        }
        curWorldIndex = static_cast<uint16_t>(w.drawData.worldTransforms.size());
        w.drawData.worldTransforms.push_back(mul(
            mul(modelViewProjMatrix, invViewProjMatrixStack[projectionMatrixStackSize - 1]), extended.viewProjMatrix));
        recordWorldTransform();
    }

    if (curProjectionIndex < 0 || projectionMatrixChanged || viewportChanged) {
        state->flush();
        addCurrentProjection(getCurrentProjectionType());
    }
    DrawData& d = w.drawData;

    if (g & G_LIGHTING) {
        if (lightsChanged) {
            lightIndexStart = static_cast<uint32_t>(d.rspLights.size());
            lightIndexCount = static_cast<uint32_t>(lightCount) + 1;
            const bool pointLights = (g & G_POSITIONAL_LIGHTING) != 0 && pointLighting;
            for (int32_t i = 0; i <= lightCount; i++) {
                d.rspLights.push_back(gpuLight(lights[i], pointLights));
            }
            state->updateDrawStatusAttribute(DrawAttribute::Lights);
            lightsChanged = false;
        }
        curLightIndex = static_cast<uint16_t>(lightIndexStart);
        curLightCount = static_cast<uint8_t>(lightIndexCount);
    } else {
        curLightIndex = 0;
        curLightCount = 0;
    }

    if (g & G_FOG) {
        if (fogChanged) {
            fogIndex = static_cast<uint32_t>(d.rspFog.size());
            d.rspFog.push_back(fog);
            fogChanged = false;
        }
        curFogIndex = static_cast<uint16_t>(fogIndex + 1);
    } else {
        curFogIndex = 0;
    }

    const bool textureGeneration = (g & G_LIGHTING) != 0 && (g & G_TEXTURE_GEN) != 0;
    if (textureGeneration) {
        if (lookAtChanged) {
            lookAtIndex = static_cast<uint32_t>(d.rspLookAt.size());
            d.rspLookAt.push_back(lookAt);
            lookAtChanged = false;
        }
        curLookAtIndex = static_cast<uint16_t>((lookAtIndex << 2) | ((g & G_TEXTURE_GEN_LINEAR) ? 2u : 0u) | 1u);
    } else {
        curLookAtIndex = 0;
    }

    const uint32_t firstIndex = static_cast<uint32_t>(d.worldIndices.size());
    const uint32_t count = end - first;
    // Every list grows once for the batch; the passes below write through plain
    // pointers and read the matrix, viewport and scales from locals, which the stores
    // cannot alias, so nothing is reloaded per vertex.
    float* positions = grow(d.posFloats, size_t(3) * count);
    uint8_t* normColors = grow(d.normColBytes, size_t(4) * count);
    float* clips = grow(d.posTransformed, size_t(4) * count);
    float* screens = grow(d.posScreen, size_t(4) * count);
    float* coords = grow(d.tcFloats, size_t(2) * count);
    d.viewProjIndices.insert(d.viewProjIndices.end(), count, curViewProjIndex);
    d.worldIndices.insert(d.worldIndices.end(), count, curWorldIndex);
    d.fogIndices.insert(d.fogIndices.end(), count, curFogIndex);
    d.lightIndices.insert(d.lightIndices.end(), count, curLightIndex);
    d.lightCounts.insert(d.lightCounts.end(), count, curLightCount);
    d.lookAtIndices.insert(d.lookAtIndices.end(), count, curLookAtIndex);
    if (zeroVelocities) {
        grow(d.velFloats, size_t(3) * count);
        grow(d.tcVelFloats, size_t(2) * count);
    }
    const ConsoleRecord* records = vertices.data() + first;
    // 10.5 coordinates times the 0.16 scale, in texels; generated ones are the scales.
    // Both factors are integers a float holds exactly and their product is below 2^31,
    // so the float product is the integer one rounded once, as its conversion rounds it;
    // adding zero turns the -0 of a negative coordinate times a zero scale into the
    // integer's +0. The power of two makes the product the quotient, without a
    // division's latency.
    const Lanes scales = {float(texture.sc), float(texture.tc), 0.0f, 0.0f};
    for (uint32_t k = 0; k < count; k++) {
        // The record's words at once. Console halfword a is host halfword a ^ 2, so the
        // upper halves of the first three words are x, z and s, the lower ones y, the
        // flag and t.
        Quads words;
        std::memcpy(&words, records[k].bytes.data(), sizeof(words));
        const Lanes upper = __builtin_convertvector(words >> 16, Lanes);
        const Lanes lower = __builtin_convertvector((Quads)((Words)words << 16) >> 16, Lanes);
        const Lanes xyz = __builtin_shufflevector(upper, lower, 0, 4, 1, 5);
        std::memcpy(positions + 3 * k, &xyz, 2 * sizeof(float));
        positions[3 * k + 2] = xyz[2];
        // Console bytes 12 to 15 are the record's last word from its top byte down.
        uint32_t color;
        std::memcpy(&color, &records[k].bytes[12], 4);
        color = __builtin_bswap32(color);
        std::memcpy(normColors + 4 * k, &color, 4);
        const Lanes st = textureGeneration ? scales
                                           : (__builtin_shufflevector(upper, lower, 2, 6, 2, 6) * scales + 0.0f) *
                                                 (1.0f / 2097152.0f);
        std::memcpy(coords + 2 * k, &st, 2 * sizeof(float));
    }
    for (uint32_t i = first; i < end; i++) {
        vertexIndices[i] = firstIndex + (i - first);
        coordinateCopies[i].count = 0;
    }
    std::fill(usedVertexMask.begin() + first, usedVertexMask.begin() + end, false);
    std::fill(loadedVertexMask.begin() + first, loadedVertexMask.begin() + end, true);

    // Parallel float arrays may supply exact positions (segment 0) and velocities (1).
    for (uint32_t segment = 0; segment < 2; segment++) {
        if (!extended.vertexSegmentEnabled[segment]) {
            continue;
        }
        const int64_t delta =
            int64_t(address) - int64_t(fromSegmentedMasked(extended.vertexSegmentReferences[segment]));
        const uint64_t floatAddress =
            fromSegmentedMasked(extended.vertexSegmentAddresses[segment]) + 12 * (delta / int64_t(stride));
        // An array that does not cover the batch leaves the recorded values alone.
        const uint8_t* p = (delta < 0 || floatAddress > UINT32_MAX)
                               ? nullptr
                               : readable(static_cast<uint32_t>(floatAddress), 12 * count);
        if (p == nullptr) {
            continue;
        }
        float* list = segment == 0 ? positions : &d.velFloats[size_t(firstIndex) * 3];
        std::memcpy(list, p, size_t(12) * count);
    }

    // The four columns of a vertex's transform and of its screen mapping at once: lane
    // by lane the same operations in the same order as the row-vector product (a sum
    // from zero, row by row) and the per-axis mapping, so the values are the same.
    const hlslpp::float4x4& m = modelViewProjMatrix;
    const Lanes r0 = lanes(m[0]), r1 = lanes(m[1]), r2 = lanes(m[2]), r3 = lanes(m[3]);
    const interop::RSPViewport& vp = viewport();
    // The fourth screen value stays 0.
    const Lanes scale = {vp.scale.x, vp.scale.y, vp.scale.z, 0.0f};
    const Lanes translate = {vp.translate.x, vp.translate.y, vp.translate.z, 0.0f};
    const Lanes zero = {};
    // Negation flips the sign bit, of a NaN too; the mask keeps the first three lanes.
    const Quads negateY = {0, std::bit_cast<int32_t>(0x80000000u), 0, 0};
    const Quads firstThree = {-1, -1, -1, 0};
    for (uint32_t k = 0; k < count; k++) {
        const float* p = positions + 3 * k;
        const Lanes clip = zero + p[0] * r0 + p[1] * r1 + p[2] * r2 + 1.0f * r3;
        std::memcpy(clips + 4 * k, &clip, sizeof(clip));
        // No guard against w = 0: non-finite positions are recorded as they are. Screen y
        // is the negated clip y over w, negated before the division as the axis has it.
        const Lanes turned = (Lanes)((Quads)clip ^ negateY);
        const Lanes screen = (Lanes)((Quads)(turned / clip[3] * scale + translate) & firstThree);
        std::memcpy(screens + 4 * k, &screen, sizeof(screen));
    }
}

inline int64_t RSP::loadedDrawIndex(uint32_t index, size_t vertexCount) const {
    if (index >= VertexBufferSize || !loadedVertexMask[index]) {
        return -1;
    }
    const uint32_t n = vertexIndices[index];
    // A vertex recorded into a workload already handed over has no entries here.
    if (n >= vertexCount) {
        return -1;
    }
    return n;
}

inline int64_t RSP::loadedDrawIndex(uint32_t index, const DrawData& d) const {
    return loadedDrawIndex(index, d.worldIndices.size());
}

int64_t RSP::loadedDrawIndex(uint32_t index) const { return loadedDrawIndex(index, state->workload().drawData); }

uint32_t RSP::copyVertex(DrawData& d, uint32_t n) {
    const uint32_t copy = static_cast<uint32_t>(d.worldIndices.size());
    appendCopy<float, 3>(d.posFloats, n);
    appendCopy<float, 3>(d.velFloats, n);
    appendCopy<float, 2>(d.tcFloats, n);
    appendCopy<float, 2>(d.tcVelFloats, n);
    appendCopy<uint8_t, 4>(d.normColBytes, n);
    appendCopy<uint16_t, 1>(d.viewProjIndices, n);
    appendCopy<uint16_t, 1>(d.worldIndices, n);
    appendCopy<uint16_t, 1>(d.fogIndices, n);
    appendCopy<uint16_t, 1>(d.lightIndices, n);
    appendCopy<uint8_t, 1>(d.lightCounts, n);
    appendCopy<uint16_t, 1>(d.lookAtIndices, n);
    appendCopy<float, 4>(d.posTransformed, n);
    appendCopy<float, 4>(d.posScreen, n);
    return copy;
}

// Copies a run of corner triangles makes. Their texture coordinates and look-at
// indices are written at once, since the run's later corners read and change them,
// into room the run makes in both lists for a copy of every corner; the other lists
// grow once for all of them at the end of the run (or when the record is full), from
// the vertices they copy. A run changes no other list, so a copy of a
// copy is a copy of the same source.
struct RSP::RunCopies {
    static constexpr uint32_t Size = 48;
    uint32_t first = 0; // the draw-data index of the first copy not appended yet
    uint32_t count = 0;
    std::array<uint32_t, Size> sources; // the first count of them set

    uint32_t vertexCount() const { return first + count; }
    uint32_t source(uint32_t n) const { return n < first ? n : sources[n - first]; }
};

void RSP::appendRunCopies(DrawData& d, RunCopies& copies) {
    const uint32_t count = copies.count;
    // Every list grows first; then one pass moves each copy's values in all of them,
    // reading its source once.
    const Gathered<float, 3> positions(d.posFloats, count);
    const Gathered<float, 3> velocities(d.velFloats, count);
    const Gathered<float, 2> coordinateVelocities(d.tcVelFloats, count);
    const Gathered<uint8_t, 4> colors(d.normColBytes, count);
    const Gathered<uint16_t, 1> viewProjs(d.viewProjIndices, count);
    const Gathered<uint16_t, 1> worlds(d.worldIndices, count);
    const Gathered<uint16_t, 1> fogs(d.fogIndices, count);
    const Gathered<uint16_t, 1> lights(d.lightIndices, count);
    const Gathered<uint8_t, 1> lightCounts(d.lightCounts, count);
    const Gathered<float, 4> clips(d.posTransformed, count);
    const Gathered<float, 4> screens(d.posScreen, count);
    for (uint32_t i = 0; i < count; i++) {
        const size_t n = copies.sources[i];
        positions.copy(i, n);
        velocities.copy(i, n);
        coordinateVelocities.copy(i, n);
        colors.copy(i, n);
        viewProjs.copy(i, n);
        worlds.copy(i, n);
        fogs.copy(i, n);
        lights.copy(i, n);
        lightCounts.copy(i, n);
        clips.copy(i, n);
        screens.copy(i, n);
    }
    copies.first += count;
    copies.count = 0;
}

template <typename Copy>
inline void RSP::modifyCoordinates(float*& coordinates, uint16_t*& lookAts, uint32_t index, uint32_t n, uint64_t st,
                                   size_t vertexCount, Copy copy) {
    if (holdsCoordinates(coordinates, lookAts, n, st)) {
        return;
    }
    if (usedVertexMask[index]) {
        CoordinateCopies& copies = coordinateCopies[index];
        for (uint32_t k = 0; k < copies.count; k++) {
            const uint32_t m = copies.indices[k];
            if (m < vertexCount && holdsCoordinates(coordinates, lookAts, m, st)) {
                // The copy stays marked used: earlier triangles drew with it.
                copies.indices[k] = n;
                vertexIndices[index] = m;
                return;
            }
        }
        if (copies.count < CoordinateCopies::Size) {
            copies.indices[copies.count++] = n;
        } else {
            copies.indices[copies.next] = n;
            copies.next = static_cast<uint8_t>((copies.next + 1) % CoordinateCopies::Size);
        }
        // Triangles drawn before keep the values they were drawn with.
        n = copy(n);
        vertexIndices[index] = n;
        usedVertexMask[index] = false;
    }
    std::memcpy(coordinates + size_t(n) * 2, &st, sizeof(st));
    lookAts[n] = 0;
}

void RSP::modifyVertex(uint32_t index, uint32_t where, uint32_t value) {
    DrawData& d = state->workload().drawData;
    const int64_t loaded = loadedDrawIndex(index, d);
    if (loaded < 0) {
        return;
    }
    uint32_t n = static_cast<uint32_t>(loaded);
    const auto hi = static_cast<int16_t>(value >> 16);
    const auto lo = static_cast<int16_t>(value);
    if (where == 0x14) {
        float* coordinates = d.tcFloats.data();
        uint16_t* lookAts = d.lookAtIndices.data();
        // A copy moves every list.
        const auto copy = [this, &d, &coordinates, &lookAts](uint32_t m) {
            const uint32_t made = copyVertex(d, m);
            coordinates = d.tcFloats.data();
            lookAts = d.lookAtIndices.data();
            return made;
        };
        modifyCoordinates(coordinates, lookAts, index, n, coordinateBits(hi / 32.0f, lo / 32.0f), d.worldIndices.size(),
                          copy);
        return;
    }
    // Any other change makes the entry differ from its earlier copies in more than
    // coordinates.
    coordinateCopies[index].count = 0;
    if (usedVertexMask[index]) {
        // Triangles drawn before keep the values they were drawn with.
        n = copyVertex(d, n);
        vertexIndices[index] = n;
        usedVertexMask[index] = false;
    }
    switch (where) {
    case 0x10:
        // A recoloured vertex is neither lit nor fogged.
        for (uint32_t c = 0; c < 4; c++) {
            d.normColBytes[size_t(n) * 4 + c] = static_cast<uint8_t>(value >> (24 - 8 * c));
        }
        d.fogIndices[n] = 0;
        d.lightIndices[n] = 0;
        d.lightCounts[n] = 0;
        break;
    case 0x18:
        d.modifyPosUints.insert(d.modifyPosUints.end(), {2 * n, value});
        d.posScreen[size_t(n) * 4] = hi / 4.0f;
        d.posScreen[size_t(n) * 4 + 1] = lo / 4.0f;
        break;
    case 0x1C:
        d.modifyPosUints.insert(d.modifyPosUints.end(), {2 * n + 1, value});
        d.posScreen[size_t(n) * 4 + 2] = value / 65536.0f;
        break;
    default:
        break;
    }
}

namespace {

// The least and greatest of the values of one axis a run of triangles gave, NaNs
// apart. floorToInt and ceilToInt never decrease as their argument grows and round a
// NaN to 0 wherever it lies, so the bounds of the run are those of its extremes, with
// 0 among them when a NaN came.
struct AxisExtremes {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    bool nan = false;

    // Without a branch: std::min and std::max keep their first argument when the
    // second is a NaN.
    void add(float v) {
        nan |= std::isnan(v);
        addNumber(v);
    }
    // A value known to be a number.
    void addNumber(float v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool any() const { return low <= high; }
    int32_t floor() const {
        const int32_t v = any() ? floorToInt(low) : INT32_MAX;
        return nan ? std::min(v, 0) : v;
    }
    int32_t ceil() const {
        const int32_t v = any() ? ceilToInt(high) : INT32_MIN;
        return nan ? std::max(v, 0) : v;
    }
};

} // namespace

// What triangles widen, gathered over a run and merged once: the texel bounds of the
// call's tiles, its range of world transforms, and the screen bounds of the facing
// triangles cut to the scissor. Every merge is a least and greatest, so merging the
// run's totals once is the same as merging triangle by triangle.
struct RSP::TriangleBounds {
    AxisExtremes s, t;
    // Coordinates known to be numbers, gathered as two (s, t) pairs at once into a
    // lane-wise least and greatest; the merge takes the extremes of both halves. A
    // zero's sign does not reach the bounds, which round it to 0 either way.
    Lanes numberLow = {Infinity, Infinity, Infinity, Infinity};
    Lanes numberHigh = {-Infinity, -Infinity, -Infinity, -Infinity};
    uint16_t minWorld = 0xFFFF;
    uint16_t maxWorld = 0;
    FixedRect drawn;
    // The cut rectangles of triangles taken two at a time, as the lane-wise least upper
    // left and greatest lower right corners of each of the pair (x and y, then x and y),
    // merged into drawn once the run is done.
    Quads drawnLow = {FixedRect::NullLow, FixedRect::NullLow, FixedRect::NullLow, FixedRect::NullLow};
    Quads drawnHigh = {FixedRect::NullHigh, FixedRect::NullHigh, FixedRect::NullHigh, FixedRect::NullHigh};
    uint32_t triangles = 0;
    bool facing = false; // one faced the viewer while the scissor was not null

    void addNumbers(Lanes pairs) {
        numberLow = pairs < numberLow ? pairs : numberLow;
        numberHigh = numberHigh < pairs ? pairs : numberHigh;
    }
    void addWorlds(const uint16_t* worlds, const uint32_t* sources) {
        for (uint32_t k = 0; k < 3; k++) {
            minWorld = std::min(minWorld, worlds[sources[k]]);
            maxWorld = std::max(maxWorld, worlds[sources[k]]);
        }
    }
    // The screen bounds of a triangle over the screen positions of its vertices, when it
    // faces the viewer (windingTested: the culling asks) and the scissor is not null.
    void addScreen(const float* positions, const uint32_t* sources, bool windingTested, const FixedRect& scissor);
    // The same for two triangles at once.
    void addScreenPair(const float* positions, const uint32_t* first, const uint32_t* second, bool windingTested,
                       const FixedRect& scissor);
    void mergePairs() {
        drawn.merge(FixedRect(std::min(drawnLow[0], drawnLow[2]), std::min(drawnLow[1], drawnLow[3]),
                              std::max(drawnHigh[0], drawnHigh[2]), std::max(drawnHigh[1], drawnHigh[3])));
    }
};

void RSP::beginTriangles() {
    state->rdp->checkFramebufferPair();
    const Projection::Type type = getCurrentProjectionType();
    {
        Workload& w = state->workload();
        if (!w.fbPairs[w.currentFramebufferPairIndex()].inProjection(curViewProjIndex, type)) {
            state->flush();
            addCurrentProjection(type);
        }
    }
    DrawCall& call = state->drawCall;
    if (call.textureOn != texture.on || call.textureTile != texture.tile || call.textureLevels != texture.levels) {
        call.textureOn = texture.on;
        call.textureTile = texture.tile;
        call.textureLevels = texture.levels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (state->checkDrawState()) {
        state->loadDrawState();
    }
}

[[gnu::always_inline]] inline void RSP::TriangleBounds::addScreen(const float* positions, const uint32_t* sources,
                                                                  bool windingTested, const FixedRect& scissor) {
    // Back-facing triangles are drawn (the GPU culls them) but widen no bounds.
    const float* p0 = positions + size_t(sources[0]) * 4;
    const float* p1 = positions + size_t(sources[1]) * 4;
    const float* p2 = positions + size_t(sources[2]) * 4;
    if (windingTested) {
        const float area = (p2[0] - p0[0]) * (p1[1] - p0[1]) - (p1[0] - p0[0]) * (p2[1] - p0[1]);
        if (area < 0.0f) {
            return;
        }
    }
    if (scissor.isNull()) {
        return;
    }
    facing = true;
    int32_t ul[2];
    int32_t lr[2];
    if (!reachBounds(p0, p1, p2, ul, lr)) {
        for (uint32_t axis = 0; axis < 2; axis++) {
            const float a = p0[axis], b = p1[axis], c = p2[axis];
            float low, high;
            if (extremes(a, b, c, low, high)) {
                ul[axis] = numberFloorToInt(low * 4.0f);
                lr[axis] = quarterOf(numberCeilToInt(high));
                continue;
            }
            ul[axis] = std::min(std::min(floorToInt(a * 4.0f), floorToInt(b * 4.0f)), floorToInt(c * 4.0f));
            lr[axis] = std::max(std::max(quarterCeil(a), quarterCeil(b)), quarterCeil(c));
        }
    }
    // Per value floorToInt(4v) <= 4 ceil(v), so the triangle's rectangle is never null,
    // and the scissor is not: the cut is the plain one.
    const FixedRect clipped(std::max(ul[0], scissor.ulx), std::max(ul[1], scissor.uly), std::min(lr[0], scissor.lrx),
                            std::min(lr[1], scissor.lry));
    if (!clipped.isNull()) {
        drawn.merge(clipped);
    }
}

// Lanes 0 and 1 hold the first triangle's x and y, lanes 2 and 3 the second's, and each
// lane takes the operations addScreen and reachBounds make, in their order: the winding's
// products and difference, the extremes, the conversions and the cut to the scissor. A
// pair with a facing triangle and a corner outside the reach takes addScreen for both.
[[gnu::always_inline]] inline void RSP::TriangleBounds::addScreenPair(const float* positions, const uint32_t* first,
                                                                      const uint32_t* second, bool windingTested,
                                                                      const FixedRect& scissor) {
    const auto corner = [positions, first, second](uint32_t k) {
        Pair a, b;
        std::memcpy(&a, positions + size_t(first[k]) * 4, sizeof(a));
        std::memcpy(&b, positions + size_t(second[k]) * 4, sizeof(b));
        return __builtin_shufflevector(a, b, 0, 1, 2, 3);
    };
    const Lanes p0 = corner(0), p1 = corner(1), p2 = corner(2);
    // Back-facing triangles widen no bounds. The products are (x2 - x0)(y1 - y0) and
    // (y2 - y0)(x1 - x0), the second the same as the other order.
    Quads facingLanes = {-1, -1, -1, -1};
    if (windingTested) {
        const Lanes d1 = p1 - p0, d2 = p2 - p0;
        const Lanes products = d2 * __builtin_shufflevector(d1, d1, 1, 0, 3, 2);
        const Lanes area = products - __builtin_shufflevector(products, products, 1, 0, 3, 2);
        const Lanes zero = {};
        const Quads backs = area < zero;
        facingLanes = ~__builtin_shufflevector(backs, backs, 0, 0, 2, 2);
    }
    if (!(facingLanes[0] | facingLanes[2]) || scissor.isNull()) {
        return;
    }
    const Quads magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    const Lanes reach = {Reach, Reach, Reach, Reach};
    const Quads within = ((Lanes)((Quads)p0 & magnitude) <= reach) & ((Lanes)((Quads)p1 & magnitude) <= reach) &
                         ((Lanes)((Quads)p2 & magnitude) <= reach);
    if (!(within[0] & within[1] & within[2] & within[3])) {
        addScreen(positions, first, windingTested, scissor);
        addScreen(positions, second, windingTested, scissor);
        return;
    }
    facing = true;
    const Lanes leastAB = p1 < p0 ? p1 : p0;
    const Lanes least = p2 < leastAB ? p2 : leastAB;
    const Lanes mostAB = p0 < p1 ? p1 : p0;
    const Lanes most = mostAB < p2 ? p2 : mostAB;
    const Quads low = __builtin_convertvector(least * 4.0f, Quads);
    const Quads toward = __builtin_convertvector(most, Quads);
    const Quads up = (toward - (__builtin_convertvector(toward, Lanes) < most)) * 4;
    const Quads scissorLow = {scissor.ulx, scissor.uly, scissor.ulx, scissor.uly};
    const Quads scissorHigh = {scissor.lrx, scissor.lry, scissor.lrx, scissor.lry};
    const Quads cutLow = low < scissorLow ? scissorLow : low;
    const Quads cutHigh = scissorHigh < up ? scissorHigh : up;
    // A triangle's cut rectangle counts when it faces the viewer and is not null.
    const Quads open = cutLow <= cutHigh;
    const Quads counts = facingLanes & open & __builtin_shufflevector(open, open, 1, 0, 3, 2);
    const Quads nullLow = {FixedRect::NullLow, FixedRect::NullLow, FixedRect::NullLow, FixedRect::NullLow};
    const Quads nullHigh = {FixedRect::NullHigh, FixedRect::NullHigh, FixedRect::NullHigh, FixedRect::NullHigh};
    const Quads mergedLow = counts ? cutLow : nullLow;
    const Quads mergedHigh = counts ? cutHigh : nullHigh;
    drawnLow = mergedLow < drawnLow ? mergedLow : drawnLow;
    drawnHigh = drawnHigh < mergedHigh ? mergedHigh : drawnHigh;
}

void RSP::addTriangle(const DrawData& d, uint32_t g, uint32_t (&entries)[3], uint32_t (&indices)[3],
                      uint32_t (&sources)[3], bool rawIndices, const FixedRect& scissor, uint32_t* faces,
                      TriangleBounds& bounds) {
    // A front-culled triangle is turned around, so one winding test serves both modes.
    if ((g & cullBothMask) == cullFrontMask) {
        std::swap(entries[0], entries[2]);
        std::swap(indices[0], indices[2]);
        std::swap(sources[0], sources[2]);
    }
    if (!rawIndices) {
        // Entries of loaded vertices, so below the buffer's size.
        for (uint32_t entry : entries) {
            usedVertexMask[entry] = true;
        }
    }
    const float* coordinates = d.tcFloats.data();
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t n = indices[k];
        bounds.s.add(coordinates[size_t(n) * 2]);
        bounds.t.add(coordinates[size_t(n) * 2 + 1]);
        faces[k] = n;
    }
    bounds.addWorlds(d.worldIndices.data(), sources);
    bounds.triangles++;
    bounds.addScreen(d.posScreen.data(), sources, (g & cullBothMask) != 0, scissor);
}

void RSP::mergeTriangleBounds(const TriangleBounds& bounds, const FixedRect& scissor) {
    if (bounds.triangles == 0) {
        return;
    }
    DrawCall& call = state->drawCall;
    call.triangleCount += bounds.triangles;
    call.minWorldMatrix = std::min(call.minWorldMatrix, bounds.minWorld);
    call.maxWorldMatrix = std::max(call.maxWorldMatrix, bounds.maxWorld);
    AxisExtremes s = bounds.s;
    AxisExtremes t = bounds.t;
    const Lanes low = bounds.numberLow, high = bounds.numberHigh;
    s.low = std::min(s.low, std::min(low[0], low[2]));
    t.low = std::min(t.low, std::min(low[1], low[3]));
    s.high = std::max(s.high, std::max(high[0], high[2]));
    t.high = std::max(t.high, std::max(high[1], high[3]));
    state->rdp->updateCallTexcoordBounds(s.floor(), t.floor(), s.ceil(), t.ceil());
    if (!bounds.facing) {
        return;
    }
    Workload& w = state->workload();
    FramebufferPair& pair = w.fbPairs[w.currentFramebufferPairIndex()];
    pair.scissorRect.merge(scissor);
    if (!bounds.drawn.isNull()) {
        pair.drawColorRect.merge(bounds.drawn);
        if (otherMode().L & DepthUpdateBit) {
            pair.drawDepthRect.merge(bounds.drawn);
        }
    }
}

void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawIndices) {
    const uint32_t g = geometryMode();
    if ((g & cullBothMask) == cullBothMask) {
        return;
    }
    uint32_t entries[3] = {a, b, c};
    uint32_t indices[3];
    const DrawData& current = state->workload().drawData;
    for (uint32_t k = 0; k < 3; k++) {
        const int64_t n = !rawIndices                                ? loadedDrawIndex(entries[k], current)
                          : entries[k] < current.worldIndices.size() ? int64_t(entries[k])
                                                                     : -1;
        if (n < 0) {
            return;
        }
        indices[k] = static_cast<uint32_t>(n);
    }
    beginTriangles();
    const FixedRect scissor = state->rdp->scissor();
    TriangleBounds bounds;
    DrawData& d = state->workload().drawData;
    const size_t faces = d.faceIndices.size();
    d.faceIndices.resize(faces + 3);
    // Its own array: the winding swaps both.
    uint32_t sources[3] = {indices[0], indices[1], indices[2]};
    addTriangle(d, g, entries, indices, sources, rawIndices, scissor, &d.faceIndices[faces], bounds);
    mergeTriangleBounds(bounds, scissor);
}

void RSP::drawCornerTriangles(uint32_t culling, std::span<const CornerTriangle> triangles) {
    if (triangles.empty()) {
        return;
    }
    modifyGeometryMode(~cullBothMask, culling);
    const uint32_t g = geometryMode();
    const uint32_t cull = g & cullBothMask;
    const bool culled = cull == cullBothMask;
    // A front-culled triangle is turned around, so one winding test serves both modes.
    const bool turned = cull == cullFrontMask;
    const bool windingTested = cull != 0;
    bool begun = false;
    FixedRect scissor;
    // Two passes: the corners (checks, coordinate changes, copies and faces), then the
    // bounds over the faces, so neither loop keeps the other's values in registers. The
    // bounds' address never leaves this function (the merge takes a copy).
    TriangleBounds bounds;
    // The state checks neither read nor move vertices, so the draw data stays put; the
    // faces grow once for the run and are cut back to the triangles drawn.
    DrawData& d = state->workload().drawData;
    const size_t faces = d.faceIndices.size();
    d.faceIndices.resize(faces + 3 * triangles.size());
    uint32_t* const faceIndices = d.faceIndices.data() + faces;
    RunCopies copies;
    copies.first = static_cast<uint32_t>(d.worldIndices.size());
    // The draw data's vertices with the copies not appended yet, kept as copies grow.
    uint32_t vertexCount = copies.vertexCount();
    // Every list holds one entry per vertex, so the coordinates and look-at indices of
    // the copies go right after the vertices; they are cut back to the copies made.
    float* coordinates = d.tcFloats.data();
    uint16_t* lookAts = d.lookAtIndices.data();
    bool roomMade = false;
    const auto copy = [this, &d, &copies, &vertexCount, &coordinates, &lookAts, &roomMade,
                       most = size_t(copies.first) + 3 * triangles.size()](uint32_t n) {
        if (!roomMade) {
            d.tcFloats.resize(std::max(d.tcFloats.size(), 2 * most));
            d.lookAtIndices.resize(std::max(d.lookAtIndices.size(), most));
            coordinates = d.tcFloats.data();
            lookAts = d.lookAtIndices.data();
            roomMade = true;
        }
        if (copies.count == RunCopies::Size) {
            appendRunCopies(d, copies);
        }
        copies.sources[copies.count] = copies.source(n);
        copies.count++;
        vertexCount = copies.vertexCount();
        return vertexCount - 1;
    };
    for (const CornerTriangle& triangle : triangles) {
        uint32_t entries[3] = {triangle.entries[0], triangle.entries[1], triangle.entries[2]};
        // The three corners' halves converted at once; a power of two, so the product is
        // the quotient modifyVertex takes. Then s and t side by side: corners 0 and 1,
        // and corner 2 twice.
        const Words words = {triangle.coordinates[0], triangle.coordinates[1], triangle.coordinates[2], 0};
        const Lanes s = __builtin_convertvector((Quads)words >> 16, Lanes) * (1.0f / 32);
        const Lanes t = __builtin_convertvector((Quads)(words << 16) >> 16, Lanes) * (1.0f / 32);
        const Lanes pairs01 = __builtin_shufflevector(s, t, 0, 4, 1, 5);
        const Lanes pairs22 = __builtin_shufflevector(s, t, 2, 6, 2, 6);
        uint64_t bits[3];
        std::memcpy(bits, &pairs01, 2 * sizeof(uint64_t));
        std::memcpy(bits + 2, &pairs22, sizeof(uint64_t));
        bool loaded = true;
        for (uint32_t k = 0; k < 3; k++) {
            const int64_t n = loadedDrawIndex(entries[k], vertexCount);
            if (n < 0) {
                loaded = false;
                continue;
            }
            modifyCoordinates(coordinates, lookAts, entries[k], static_cast<uint32_t>(n), bits[k], vertexCount, copy);
        }
        if (culled || !loaded) {
            continue;
        }
        // Read after all three corners: two corners may name one entry.
        uint32_t indices[3];
        for (uint32_t k = 0; k < 3; k++) {
            indices[k] = vertexIndices[entries[k]];
        }
        if (!begun) {
            beginTriangles();
            scissor = state->rdp->scissor();
            begun = true;
        }
        if (turned) {
            std::swap(entries[0], entries[2]);
            std::swap(indices[0], indices[2]);
        }
        // Entries of loaded vertices, so below the buffer's size.
        for (uint32_t entry : entries) {
            usedVertexMask[entry] = true;
        }
        uint32_t* const triangleFaces = faceIndices + 3 * bounds.triangles;
        for (uint32_t k = 0; k < 3; k++) {
            triangleFaces[k] = indices[k];
        }
        bounds.triangles++;
    }
    if (copies.count > 0) {
        appendRunCopies(d, copies);
    }
    if (roomMade) {
        d.tcFloats.resize(2 * size_t(copies.first));
        d.lookAtIndices.resize(copies.first);
    }
    d.faceIndices.resize(faces + 3 * bounds.triangles);
    // The bounds once every copy is in the draw data. A vertex a triangle used keeps its
    // values to the end of the run (a later change of its coordinates makes a copy, and
    // nothing else changes), and a copy holds its source's world index and screen
    // position, so the faces read what the corners saw. Each face names a vertex that
    // holds the coordinates of one of the triangle's corners, halfwords over 32: numbers,
    // so the texel bounds need not look for NaNs.
    const float* const heldCoordinates = d.tcFloats.data();
    const uint16_t* const worlds = d.worldIndices.data();
    const float* const screens = d.posScreen.data();
    const auto addTexels = [&bounds, heldCoordinates](const uint32_t* face) {
        Pair held[3];
        for (uint32_t k = 0; k < 3; k++) {
            std::memcpy(&held[k], heldCoordinates + size_t(face[k]) * 2, sizeof(Pair));
        }
        bounds.addNumbers(__builtin_shufflevector(held[0], held[1], 0, 1, 2, 3));
        bounds.addNumbers(__builtin_shufflevector(held[2], held[2], 0, 1, 0, 1));
    };
    uint32_t i = 0;
    for (; i + 1 < bounds.triangles; i += 2) {
        const uint32_t* const first = faceIndices + 3 * i;
        const uint32_t* const second = first + 3;
        addTexels(first);
        addTexels(second);
        bounds.addWorlds(worlds, first);
        bounds.addWorlds(worlds, second);
        bounds.addScreenPair(screens, first, second, windingTested, scissor);
    }
    if (i < bounds.triangles) {
        const uint32_t* const face = faceIndices + 3 * i;
        addTexels(face);
        bounds.addWorlds(worlds, face);
        bounds.addScreen(screens, face, windingTested, scissor);
    }
    bounds.mergePairs();
    const TriangleBounds total = bounds;
    mergeTriangleBounds(total, scissor);
}

void RSP::vertexTestZ(uint32_t index) {
    if (loadedDrawIndex(index) < 0) {
        return;
    }
    extended.vertexTestZ = 1;
    extended.testZIndex = vertexIndices[index];
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(index, index, index);
    extended.vertexTestZ = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    extended.vertexTestZ = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    const uint32_t i = extended.testZIndex;
    drawIndexedTri(i, i, i, true);
    extended.vertexTestZ = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

bool RSP::branchTaken(uint32_t index, bool depth, float threshold) const {
    // A forced branch reads no vertex.
    if (state->enhancementConfig().forceBranch || extended.forceBranch) {
        return true;
    }
    const int64_t n = loadedDrawIndex(index);
    if (n < 0) {
        return false;
    }
    const DrawData& d = state->workload().drawData;
    const float value = depth ? d.posScreen[size_t(n) * 4 + 2] * 1024.0f : d.posTransformed[size_t(n) * 4 + 3];
    return !(value >= threshold);
}

void RSP::branchZ(uint32_t address, uint32_t index, uint32_t depth, DisplayList** displayList) {
    if (branchTaken(index, true, depth / 65536.0f)) {
        jumpBefore(readable(fromSegmentedMasked(address), sizeof(DisplayList)), displayList);
    }
}

void RSP::branchW(uint32_t address, uint32_t index, uint32_t w, DisplayList** displayList) {
    if (branchTaken(index, false, float(w))) {
        jumpBefore(readable(fromSegmentedMasked(address), sizeof(DisplayList)), displayList);
    }
}

void RSP::setLight(uint32_t index, uint32_t address) {
    if (index >= LightRecordCount) {
        return;
    }
    const uint8_t* p = readable(fromSegmentedMasked(address), 16);
    if (p == nullptr) {
        return;
    }
    std::memcpy(lights[index].bytes.data(), p, 16);
    lightsChanged = true;
}

void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= LightRecordCount) {
        return;
    }
    // The colour word and the copy-colour word, each one RDRAM word.
    std::memcpy(&lights[index].bytes[0], &color, 4);
    std::memcpy(&lights[index].bytes[4], &color, 4);
    lightsChanged = true;
}

void RSP::setLightCount(int32_t count) {
    // The ambient light is the record after the directional ones, so at most 7 of them.
    if (count < 0 || count >= int32_t(LightRecordCount)) {
        return;
    }
    lightCount = count;
    lightsChanged = true;
}

void RSP::setLookAt(uint32_t index, uint32_t address) {
    const uint8_t* p = readable(fromSegmentedMasked(address) + 8, 4);
    if (p == nullptr) {
        return;
    }
    const ConsoleBytes record(state->RDRAM, p);
    const hlslpp::float3 d(float(int8_t(record.u8(0))), float(int8_t(record.u8(1))), float(int8_t(record.u8(2))));
    hlslpp::float3 v(0.0f);
    if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
        v = d / float(hlslpp::length(d));
    }
    (index == 1 ? lookAt.y : lookAt.x) = v;
    lookAtChanged = true;
}

void RSP::setLookAtVectors(const hlslpp::float3& x, const hlslpp::float3& y) {
    lookAt.x = x;
    lookAt.y = y;
    lookAtChanged = true;
}

void RSP::setFog(int16_t mul, int16_t offset) {
    fog.mul = float(mul);
    fog.offset = float(offset);
    fogChanged = true;
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t sc, uint16_t tc) {
    texture = {tile, static_cast<uint8_t>(level + 1), on, sc, tc};
}

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t andMask, uint32_t orMask) {
    uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    const uint32_t next = (top & andMask) | orMask;
    if (next != top) {
        top = next;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

void RSP::pushGeometryMode() {
    if (geometryModeStackSize < StackSize) {
        geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
        geometryModeStackSize++;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize >= 2) {
        geometryModeStackSize--;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeStack[otherModeStackSize - 1] = {low, high};
    state->rdp->setOtherMode(high, low);
}

namespace {

// Length and shift come from command fields: a full 32-bit length or a shift past the
// word selects what fits instead of shifting out of range.
uint32_t fieldMask(uint32_t length, uint32_t shift) {
    const uint64_t ones = (uint64_t(1) << std::min<uint32_t>(length, 32)) - 1;
    return static_cast<uint32_t>(ones << std::min<uint32_t>(shift, 32));
}

} // namespace

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.L = (top.L & ~fieldMask(length, shift)) | data;
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.H = (top.H & ~fieldMask(length, shift)) | data;
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::pushOtherMode() {
    if (otherModeStackSize < StackSize) {
        otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
        otherModeStackSize++;
    }
}

void RSP::popOtherMode() {
    if (otherModeStackSize >= 2) {
        otherModeStackSize--;
        state->rdp->setOtherMode(otherMode().H, otherMode().L);
    }
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

void RSP::setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(format, size, width, fromSegmented(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmented(address)); }

void RSP::setTextureImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(format, size, width, fromSegmented(address));
}

} // namespace VE64
