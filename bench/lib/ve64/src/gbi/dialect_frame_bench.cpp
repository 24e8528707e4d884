// One synthetic frame of the game's dialect: a slot matrix, the scissor, a tile and the
// texture scales, then 1,000 loads of 32 vertices, each a strip on a 320 x 240 screen
// followed by two triangle commands of the same 16 records (the first textured, the
// second not) and a state change, interpreted into the workload with no GPU behind it.
// Beside it, over the same records and matrix: the least work the vertices need (one
// 4 x 4 transform and one viewport mapping each, in a plain loop) and the least work the
// frame's draw data needs (that loop writing every per-vertex list the renderer reads,
// and each triangle's record, faces, coordinates and bounds, with no copies, checks or
// draw calls).
// Measured on a shared 8-CPU build machine (software Vulkan, no GPU), medians of 5
// repetitions in five runs at quiet moments: 1.10 to 1.16 ms of CPU per frame against
// 0.149 to 0.153 ms for the vertex minimum and 0.459 to 0.479 ms for the draw-data
// minimum, 7.3x to 7.6x the vertex minimum and 2.4x the draw-data minimum, which is
// itself 3.1x the vertex minimum; under load the rows move together (1.44 to 1.50 ms
// against 0.184 to 0.195 ms, 7.7x to 7.8x). The frame drew the whole strip area (310 x
// 233 pixels; 15 of each strip's 16 triangles face the viewer) in 1,999 draw calls (the
// texturing changes with each command). Taking two triangles' screen bounds at once
// moved the frame from 1.18 to 1.20 ms to 1.12 to 1.16 ms in alternating runs. Before
// that the triangles' bounds got a pass of their own, vertex records were turned into
// entries from whole RDRAM words, draw calls were filed in their slots and the loaded
// entries were tested as words (1.14 to 1.15 ms before, 1.02 to 1.03 ms after, on strips
// whose triangles then faced away), and before that the frame was moved onto the screen
// and its corner work trimmed: 1.26 ms against 0.105 and 0.40 ms, the vertex minimum's
// 0.105 ms from a matrix the compiler knew, whose products by one it left out. By
// instructions (about 18.6 million per steady frame, from 21.9): 48% goes to the 32,000
// triangles' own work in the geometry co-processor (about 280 each: for every corner the
// loaded check and the texture-coordinate change that keeps, takes back or makes a
// vertex copy, and the face indices; then, over the faces once the run's copies are in,
// the texel, world-transform and screen bounds and the scissor cut, the screen ones two
// triangles at a time), 10% to the 16,000 vertex copies (about 116 each), 21% to the
// vertex loads (about 122 a vertex: 13 per-vertex lists, clip and screen positions),
// 11% to reading the triangle records (63 each) and 10% to the state checks, bound
// merges and draw-call records of the 2,000 runs (about 910 instructions each, the
// interpreter's dispatch included). The copies and most of the corner work exist
// because the draw data holds texture coordinates per vertex; coordinates stored per
// corner would take both away.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <hlslmath/hlslmath.h>

#include "gbi/ve64_gbi_dialects.h"
#include "gbi/ve64_gbi_f3dqmr.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "test_support/rdram_fixture.h"

namespace {

constexpr uint32_t Loads = 1000;
constexpr uint32_t VerticesPerLoad = 32;
constexpr uint32_t VertexAt = 0x200000;    // 1,000 loads of 320 bytes
constexpr uint32_t TrianglesAt = 0x300000; // 16 records shared by every command
constexpr uint32_t MatrixAt = 0x380000;    // the slot's fixed-point matrix
constexpr uint32_t ListAt = 0x100000;

void writeConsole(uint8_t* rdram, uint32_t at, uint8_t byte) { rdram[at ^ 3] = byte; }
void writeHalf(uint8_t* rdram, uint32_t at, uint16_t value) {
    writeConsole(rdram, at, static_cast<uint8_t>(value >> 8));
    writeConsole(rdram, at + 1, static_cast<uint8_t>(value));
}

// The slot's matrix, which every row uses: model units 0 to 512 across the clip range
// -1 to 1 in x and y, depths in 64ths. Each value is exact in s15.16.
constexpr float SlotMatrix[4][4] = {
    {1.0f / 256, 0, 0, 0}, {0, 1.0f / 256, 0, 0}, {0, 0, 1.0f / 64, 0}, {-1.0f, -1.0f, 0, 1}};
hlslpp::float4x4 slotMatrix() {
    const auto& m = SlotMatrix;
    return hlslpp::float4x4(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0], m[2][1],
                            m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]);
}
// A 320 x 240 screen, in pixels, and its scissor in quarter pixels.
const hlslpp::float3 ViewportScale(160.0f, -120.0f, 511.0f);
const hlslpp::float3 ViewportTranslate(160.0f, 120.0f, 511.0f);
constexpr int32_t ScissorRight = 320 * 4;
constexpr int32_t ScissorBottom = 240 * 4;

// A record's signed halfword as the plain loops read it, at its swizzled address.
float consoleHalf(const uint8_t* rdram, uint32_t at) {
    int16_t v;
    std::memcpy(&v, rdram + (at ^ 2), 2);
    return static_cast<float>(v);
}

// The matrix and the viewport for the plain loops, their values hidden from the
// compiler as the game's are from the interpreter: a loop over a matrix the compiler
// knows leaves out the products by its ones (0.105 ms against 0.151 ms for the vertex
// minimum over the earlier identity matrix moved by (0.5, 0.25, 0)).
struct Transform {
    hlslpp::float4x4 matrix;
    hlslpp::float3 scale, translate;
};
Transform hiddenTransform() {
    Transform t{slotMatrix(), ViewportScale, ViewportTranslate};
    benchmark::DoNotOptimize(t);
    return t;
}

// The matrix in s15.16: the integer halves, then the fraction halves, row by row.
void writeMatrix(uint8_t* rdram) {
    for (uint32_t k = 0; k < 16; k++) {
        const auto fixed = static_cast<uint32_t>(static_cast<int32_t>(SlotMatrix[k / 4][k % 4] * 65536.0f));
        writeHalf(rdram, MatrixAt + 2 * k, static_cast<uint16_t>(fixed >> 16));
        writeHalf(rdram, MatrixAt + 32 + 2 * k, static_cast<uint16_t>(fixed));
    }
}

// Each load a strip of 16 triangles on the screen (the even entries along its top edge,
// the odd ones 7.5 pixels lower), the loads in two columns of 16 strips; colours; and 16
// triangles over the 32 entries, all but the one closing the strip facing the viewer.
void writeGeometry(uint8_t* rdram) {
    for (uint32_t v = 0; v < Loads * VerticesPerLoad; v++) {
        const uint32_t at = VertexAt + 10 * v;
        const uint32_t load = v / VerticesPerLoad, k = v % VerticesPerLoad;
        writeHalf(rdram, at, static_cast<uint16_t>(load % 2 * 256 + k / 2 * 16));
        writeHalf(rdram, at + 2, static_cast<uint16_t>(load / 2 % 16 * 32 + k % 2 * 16));
        writeHalf(rdram, at + 4, static_cast<uint16_t>(v % 7));
        for (uint32_t c = 0; c < 4; c++) {
            writeConsole(rdram, at + 6 + c, static_cast<uint8_t>(v + c));
        }
    }
    for (uint32_t t = 0; t < 16; t++) {
        const uint32_t at = TrianglesAt + 16 * t;
        writeConsole(rdram, at, 0);
        writeConsole(rdram, at + 1, static_cast<uint8_t>(2 * t));
        writeConsole(rdram, at + 2, static_cast<uint8_t>(2 * t + 1));
        writeConsole(rdram, at + 3, static_cast<uint8_t>((2 * t + 2) % 32));
        for (uint32_t h = 0; h < 6; h++) {
            writeHalf(rdram, at + 4 + 2 * h, static_cast<uint16_t>(32 * (t + h)));
        }
    }
}

// What both plain loops start from: the records in RDRAM and the hidden transform.
struct PlainLoopInput {
    PlainLoopInput() { writeGeometry(memory.get()); }
    test_support::Rdram memory;
    Transform transform = hiddenTransform();
};

std::vector<VE64::DisplayList> frameList() {
    // The game loads a slot's matrix before its vertices.
    std::vector<VE64::DisplayList> list = {
        {0x01000040, MatrixAt},
        // The whole screen as the scissor; a 64 x 64 16-bit tile 0, sampled at full scale.
        {0xED000000, uint32_t(ScissorRight) << 12 | uint32_t(ScissorBottom)},
        {0xF5102000, 0},
        {0xF2000000, (63u * 4) << 12 | 63u * 4},
        {0xBB000001, 0x80008000},
    };
    for (uint32_t i = 0; i < Loads; i++) {
        list.push_back({0x04F80000, VertexAt + 320 * i});
        list.push_back({0x05F10000, TrianglesAt});
        list.push_back({0x05F00000, TrianglesAt});
        // A state change between batches: the primitive colour.
        list.push_back({0xFA000000, 0x01020300u | (i & 0xFF)});
    }
    list.push_back({0xB8000000, 0});
    return list;
}

class Frame {
public:
    Frame() : state(memory.get(), nullptr, {}) {
        VE64::State::External ext;
        ext.interpreter = &interpreter;
        state.setup(ext);
        interpreter.setup(&state);
        const VE64::GBISetups setups = VE64::GBISetups::builtIn();
        setups.rdp(&gbi, true);
        VE64::GBI_F3DQMR::setup(&gbi);
        gbi.ucode = VE64::GBIUCode::F3DQMR;
        state.rsp->setGBI(&gbi);
        interpreter.gbi = &gbi;

        writeGeometry(memory.get());
        writeMatrix(memory.get());
        const std::vector<VE64::DisplayList> list = frameList();
        std::memcpy(memory.get() + ListAt, list.data(), list.size() * sizeof(VE64::DisplayList));
    }

    void run() {
        state.workload().reset();
        state.rsp->reset();
        gbi.resetFunction(&state);
        VE64::RSP& rsp = *state.rsp;
        rsp.viewportStack[0].scale = ViewportScale;
        rsp.viewportStack[0].translate = ViewportTranslate;
        rsp.viewportChanged = true;
        interpreter.processDisplayLists(ListAt, reinterpret_cast<VE64::DisplayList*>(memory.get() + ListAt));
    }

    test_support::Rdram memory;
    VE64::Interpreter interpreter;
    VE64::State state;
    VE64::GBI gbi;
};

void QMRFrame(benchmark::State& bench) {
    Frame frame;
    // The program fills workloads that kept their storage from earlier frames; the
    // first frame's growth of every list is not part of a frame.
    frame.run();
    for (auto _ : bench) {
        frame.run();
        benchmark::DoNotOptimize(frame.state.workload().drawData.faceIndices.data());
    }
    bench.counters["faces"] = static_cast<double>(frame.state.workload().drawData.faceIndices.size() / 3);
    // Loaded vertices and the copies the per-corner texture coordinates made.
    bench.counters["vertices"] = static_cast<double>(frame.state.workload().drawData.worldIndices.size());
    // The draw calls and the screen rectangle drawn, in pixels, of the frame's pairs.
    uint32_t calls = 0;
    VE64::FixedRect drawn;
    for (const VE64::FramebufferPair& pair : frame.state.workload().fbPairs) {
        calls += pair.gameCallCount;
        drawn.merge(pair.drawColorRect);
    }
    bench.counters["calls"] = calls;
    bench.counters["drawn width"] = drawn.isNull() ? 0.0 : (drawn.lrx - drawn.ulx) / 4.0;
    bench.counters["drawn height"] = drawn.isNull() ? 0.0 : (drawn.lry - drawn.uly) / 4.0;
    bench.SetItemsProcessed(int64_t(bench.iterations()) * Loads * VerticesPerLoad);
}
BENCHMARK(QMRFrame)->Unit(benchmark::kMillisecond);

// The per-vertex minimum over the same records: read, transform, map to the screen.
void VertexMinimum(benchmark::State& bench) {
    const PlainLoopInput input;
    const uint8_t* rdram = input.memory.get();
    const hlslpp::float4x4 m = input.transform.matrix;
    const hlslpp::float3 scale = input.transform.scale, translate = input.transform.translate;
    std::vector<float> out(Loads * VerticesPerLoad * 4);
    const auto half = [rdram](uint32_t at) { return consoleHalf(rdram, at); };
    for (auto _ : bench) {
        for (uint32_t v = 0; v < Loads * VerticesPerLoad; v++) {
            const uint32_t at = VertexAt + 10 * v;
            const hlslpp::float4 p = hlslpp::mul(hlslpp::float4(half(at), half(at + 2), half(at + 4), 1.0f), m);
            const float w = p.w;
            const hlslpp::float3 screen = p.xyz() / w * scale + translate;
            out[4 * v] = screen.x;
            out[4 * v + 1] = screen.y;
            out[4 * v + 2] = screen.z;
            out[4 * v + 3] = w;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * Loads * VerticesPerLoad);
}
BENCHMARK(VertexMinimum)->Unit(benchmark::kMillisecond);

// The least work the frame's output needs, over the same records: the vertex minimum
// with every per-vertex list the renderer reads written beside it, then for each of the
// 32,000 triangles its record read, its face indices, its corners' texture coordinates
// stored, and the texel, facing and screen bounds, in plain loops into lists sized
// beforehand. No vertex copies, checks or draw calls: what no way of interpreting the
// lists can leave out while the renderer takes these lists.
void DrawDataMinimum(benchmark::State& bench) {
    const PlainLoopInput input;
    const uint8_t* rdram = input.memory.get();
    const hlslpp::float4x4 m = input.transform.matrix;
    const hlslpp::float3 scale = input.transform.scale, translate = input.transform.translate;
    constexpr size_t N = size_t(Loads) * VerticesPerLoad;
    VE64::DrawData d;
    d.posFloats.resize(3 * N);
    d.velFloats.resize(3 * N);
    d.tcFloats.resize(2 * N);
    d.tcVelFloats.resize(2 * N);
    d.normColBytes.resize(4 * N);
    d.viewProjIndices.resize(N);
    d.worldIndices.resize(N);
    d.fogIndices.resize(N);
    d.lightIndices.resize(N);
    d.lightCounts.resize(N);
    d.lookAtIndices.resize(N);
    d.posTransformed.resize(4 * N);
    d.posScreen.resize(4 * N);
    d.faceIndices.resize(size_t(3) * 2 * 16 * Loads);
    const auto half = [rdram](uint32_t at) { return consoleHalf(rdram, at); };
    int32_t bounds[4] = {};
    for (auto _ : bench) {
        float sLow = 1e30f, sHigh = -1e30f, tLow = 1e30f, tHigh = -1e30f;
        int32_t ulx = INT32_MAX, uly = INT32_MAX, lrx = INT32_MIN, lry = INT32_MIN;
        size_t face = 0;
        for (uint32_t load = 0; load < Loads; load++) {
            const uint32_t base = load * VerticesPerLoad;
            for (uint32_t k = 0; k < VerticesPerLoad; k++) {
                const uint32_t v = base + k;
                const uint32_t at = VertexAt + 10 * v;
                const float x = half(at), y = half(at + 2), z = half(at + 4);
                d.posFloats[3 * v] = x;
                d.posFloats[3 * v + 1] = y;
                d.posFloats[3 * v + 2] = z;
                uint32_t color;
                std::memcpy(&color, rdram + at + 6, 4);
                std::memcpy(&d.normColBytes[4 * v], &color, 4);
                const hlslpp::float4 p = hlslpp::mul(hlslpp::float4(x, y, z, 1.0f), m);
                const float w = p.w;
                // Clip y negated before the mapping, as the geometry co-processor has it, so that
                // the same triangles face the viewer as in the frame.
                const hlslpp::float3 screen = hlslpp::float3(p.x, -p.y, p.z) / w * scale + translate;
                d.posTransformed[4 * v] = p.x;
                d.posTransformed[4 * v + 1] = p.y;
                d.posTransformed[4 * v + 2] = p.z;
                d.posTransformed[4 * v + 3] = w;
                d.posScreen[4 * v] = screen.x;
                d.posScreen[4 * v + 1] = screen.y;
                d.posScreen[4 * v + 2] = screen.z;
                d.posScreen[4 * v + 3] = 0.0f;
                d.tcFloats[2 * v] = 0.0f;
                d.tcFloats[2 * v + 1] = 0.0f;
                for (uint32_t c = 0; c < 3; c++) {
                    d.velFloats[3 * v + c] = 0.0f;
                }
                d.tcVelFloats[2 * v] = 0.0f;
                d.tcVelFloats[2 * v + 1] = 0.0f;
                d.viewProjIndices[v] = 0;
                d.worldIndices[v] = 0;
                d.fogIndices[v] = 0;
                d.lightIndices[v] = 0;
                d.lightCounts[v] = 0;
                d.lookAtIndices[v] = 0;
            }
            for (uint32_t command = 0; command < 2; command++) {
                for (uint32_t t = 0; t < 16; t++) {
                    const uint8_t* record = rdram + TrianglesAt + 16 * t;
                    uint32_t head;
                    std::memcpy(&head, record, 4);
                    const uint32_t n[3] = {base + ((head >> 16) & 31), base + ((head >> 8) & 31), base + (head & 31)};
                    for (uint32_t c = 0; c < 3; c++) {
                        uint32_t pair;
                        std::memcpy(&pair, record + 4 + 4 * c, 4);
                        const float s = float(int16_t(pair >> 16)) * (1.0f / 32),
                                    tt = float(int16_t(pair)) * (1.0f / 32);
                        d.tcFloats[2 * n[c]] = s;
                        d.tcFloats[2 * n[c] + 1] = tt;
                        sLow = std::min(sLow, s);
                        sHigh = std::max(sHigh, s);
                        tLow = std::min(tLow, tt);
                        tHigh = std::max(tHigh, tt);
                        d.faceIndices[face++] = n[c];
                    }
                    const float* p0 = &d.posScreen[4 * n[0]];
                    const float* p1 = &d.posScreen[4 * n[1]];
                    const float* p2 = &d.posScreen[4 * n[2]];
                    const float area = (p2[0] - p0[0]) * (p1[1] - p0[1]) - (p1[0] - p0[0]) * (p2[1] - p0[1]);
                    if (area < 0.0f) {
                        continue;
                    }
                    const auto low = [](float a, float b, float c) { return std::min(std::min(a, b), c); };
                    const auto high = [](float a, float b, float c) { return std::max(std::max(a, b), c); };
                    // Floor and ceiling by truncation and a step, without a call.
                    const auto floorOf = [](float v) {
                        const auto i = int32_t(v);
                        return i - int32_t(v < float(i));
                    };
                    const auto ceilOf = [](float v) {
                        const auto i = int32_t(v);
                        return i + int32_t(v > float(i));
                    };
                    const int32_t x0 = floorOf(4.0f * low(p0[0], p1[0], p2[0]));
                    const int32_t y0 = floorOf(4.0f * low(p0[1], p1[1], p2[1]));
                    const int32_t x1 = 4 * ceilOf(high(p0[0], p1[0], p2[0]));
                    const int32_t y1 = 4 * ceilOf(high(p0[1], p1[1], p2[1]));
                    // The frame's scissor.
                    const int32_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
                    const int32_t cx1 = std::min(x1, ScissorRight), cy1 = std::min(y1, ScissorBottom);
                    if (cx0 < cx1 && cy0 < cy1) {
                        ulx = std::min(ulx, cx0);
                        uly = std::min(uly, cy0);
                        lrx = std::max(lrx, cx1);
                        lry = std::max(lry, cy1);
                    }
                }
            }
        }
        // Wrapping sums: a frame with nothing inside the scissor leaves the bounds at the
        // ends of the range.
        bounds[0] = int32_t(uint32_t(ulx) + uint32_t(int32_t(sLow)) + uint32_t(int32_t(tLow)));
        bounds[1] = int32_t(uint32_t(uly) + uint32_t(int32_t(sHigh)) + uint32_t(int32_t(tHigh)));
        bounds[2] = lrx;
        bounds[3] = lry;
        benchmark::DoNotOptimize(bounds);
        benchmark::DoNotOptimize(d.faceIndices.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * Loads * VerticesPerLoad);
}
BENCHMARK(DrawDataMinimum)->Unit(benchmark::kMillisecond);

} // namespace
