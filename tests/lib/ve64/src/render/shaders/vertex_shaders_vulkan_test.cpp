// The geometry engine's vertex shaders on the software Vulkan device, against their CPU
// references.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_reference.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using namespace ruzid;
using namespace test_support::gpu;
using test_support::ShaderResource;
using test_support::ShaderResources;

// Within the relative tolerance, with values below 1 held to it absolutely.
template <typename V> void expectNear(const V& gpu, const V& cpu, float relative) {
    // Takes its lane count from the vector type, so one helper serves float2, float3 and float4.
    for (int c = 0; c < V::size; c++) {
        // With a relative tolerance of 1e-5 a screen position of 300 may be off by 0.003, while a
        // colour of 0.2 may be off by 0.00001.
        EXPECT_NEAR(gpu[c], cpu[c], relative * std::max(1.0f, std::fabs(cpu[c]))) << "lane " << c;
    }
}

// The matrices are written row by row for row vectors, so the translation stands in the last row.
float4x4 translated(float sx, float sy, float sz, float tx, float ty, float tz) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, tx, ty, tz, 1};
}

// A quarter turn about z, scaled by 2 and moved: directions through it need normalising.
const float4x4 TurnedWorld = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};

// One vertex with all its attributes side by side, for readable test data. The last six fields are
// indices and counts that refer to the small tables filled in by inputsOf, so the two must be
// changed together.
struct Vertex {
    float pos[3];
    float vel[3];
    float tc[2];
    float tcVel[2];
    uint32_t col[4];
    int32_t norm[3];
    uint32_t viewProj, world, fog, lightIndex, lightCount, lookAt;
};

// Splits the vertices into one flat stream per attribute, as the shaders read them, and adds the
// tables that the indices refer to. Each stream grows in vertex order, so vertex v has its
// position at elements 3v to 3v + 2.
RspVertexInputs inputsOf(const std::vector<Vertex>& vertices) {
    RspVertexInputs in;
    for (const Vertex& v : vertices) {
        in.pos.insert(in.pos.end(), v.pos, v.pos + 3);
        in.vel.insert(in.vel.end(), v.vel, v.vel + 3);
        in.tc.insert(in.tc.end(), v.tc, v.tc + 2);
        in.tcVel.insert(in.tcVel.end(), v.tcVel, v.tcVel + 2);
        in.col.insert(in.col.end(), v.col, v.col + 4);
        in.norm.insert(in.norm.end(), v.norm, v.norm + 3);
        // Normals are padded to four integers per vertex, unlike positions and velocities, which
        // stay packed in threes.
        in.norm.push_back(0);
        in.viewProjIndices.push_back(v.viewProj);
        in.worldIndices.push_back(v.world);
        in.fogIndices.push_back(v.fog);
        in.lightIndices.push_back(v.lightIndex);
        in.lightCounts.push_back(v.lightCount);
        in.lookAtIndices.push_back(v.lookAt);
    }
    // Viewport 0 the console's 320 x 240 screen; view-projection 1 puts z into w.
    in.viewports = {{{160, 120, 0.5f}, {160, 120, 0.5f}}, {{100, 50, 1}, {0, 0, 0}}};
    // Matrices act on row vectors, so the 1 at the end of the third row is what copies z into w.
    in.viewProj = {float4x4::identity(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}};
    in.world = {float4x4::identity(), TurnedWorld};
    // The fog index counts from 1, with 0 for no fog: vertex 6 has fog 2 and takes the second
    // entry, with its negative multiplier, while vertex 0 has fog 0 and keeps its own alpha.
    in.fogs = {{100.0f, 50.0f}, {-300.0f, 100.0f}};
    interop::RSPLight directional;
    directional.posDir = {0.0f, 0.6f, 0.8f};
    directional.col = {0.5f, 0.25f, 1.0f};
    interop::RSPLight ambient;
    // An ambient light is given a colour only.
    ambient.col = {0.1f, 0.2f, 0.3f};
    interop::RSPLight point;
    point.posDir = {10.0f, 20.0f, 5.0f};
    point.col = {0.9f, 0.8f, 0.7f};
    point.kc = 8;
    point.kl = 16;
    point.kq = 2;
    interop::RSPLight near = point; // bright enough for the attenuation's modulo
    near.posDir = {1.5f, 2.0f, 3.25f};
    near.kc = 1;
    near.kl = 0;
    near.kq = 0;
    // A vertex uses lightCount entries from lightIndex on, and each range in use ends with an
    // ambient light. Vertex 1 takes entries 0 and 1, vertex 2 entries 2 to 4, vertex 3 entries 3
    // to 6. Inserting a light would shift these ranges.
    in.lights = {directional, ambient, point, directional, ambient, near, ambient};
    // Bit 1 of a vertex's lookAt value picks the acos mapping, and the bits above it pick the
    // entry: 7 is acos with entry 1, 3 is acos with entry 0, and 1 is the linear mapping with
    // entry 0.
    in.lookAts = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, {{0.0f, 0.0f, 1.0f}, {0.6f, 0.8f, 0.0f}}};
    return in;
}

// The tests name vertices by their position in this list, such as 5 for w = 0 and 6 for the
// clamped fog, so new vertices belong at the end. The list is static, which keeps the returned
// reference valid.
const std::vector<Vertex>& processedVertices() {
    static const std::vector<Vertex> vertices = {
        // Plain: moves back by half its velocity, colour and alpha from the vertex.
        {{0.5f, -0.25f, 0.75f},
         {0.2f, 0.4f, -0.2f},
         {64, 128},
         {8, -16},
         {255, 128, 0, 77},
         {0, 0, 127},
         0,
         0,
         0,
         0,
         0,
         0},
        // Fog; a directional light and the ambient one.
        {{0.1f, 0.2f, 0.6f}, {0, 0, 0}, {0, 0}, {0, 0}, {1, 2, 3, 4}, {0, 76, 101}, 0, 0, 1, 0, 2, 0},
        // A point light, linear texture generation, the turned world.
        {{0.3f, -0.4f, 0.2f}, {0.1f, 0, 0}, {2048, 1024}, {5, 5}, {9, 9, 9, 200}, {90, 0, 90}, 0, 1, 2, 2, 3, 1},
        // Every light of a range: directional and point before the ambient, acos texture
        // generation with look-at 1.
        {{-0.2f, 0.1f, 0.4f}, {0, 0, 0}, {4096, 512}, {0, 0}, {0, 0, 0, 0}, {-50, 60, 90}, 0, 1, 0, 3, 4, 7},
        {{0.2f, 0.2f, 0.2f}, {0, 0, 0}, {1000, 3000}, {0, 0}, {0, 0, 0, 0}, {127, 0, 0}, 0, 0, 0, 0, 0, 3},
        // w = z = 0 becomes 0.000001; fog with a negative multiplier clamps.
        {{0.25f, 0.5f, 0.0f}, {0, 0, 0}, {0, 0}, {0, 0}, {10, 20, 30, 40}, {0, 0, 0}, 1, 0, 0, 0, 0, 0},
        {{0.25f, 0.5f, 2.0f}, {0, 0, 0}, {0, 0}, {0, 0}, {10, 20, 30, 40}, {0, 0, 0}, 1, 0, 2, 0, 0, 0},
    };
    return vertices;
}

class VertexShaders : public test_support::GpuShaderTest {
protected:
    // Binds the inputs under the names the shader knows them by. The outputs are left to each
    // test, as their sizes and starting contents differ.
    ShaderResources processInputs(const RspVertexInputs& in) {
        ShaderResources r;
        // Each component is an element of its own, so a vertex's three floats are three elements
        // of the buffer.
        r["srcPos"] = formatted(in.pos, RenderFormat::R32_FLOAT);
        r["srcVel"] = formatted(in.vel, RenderFormat::R32_FLOAT);
        r["srcTc"] = formatted(in.tc, RenderFormat::R32_FLOAT);
        r["srcTcVel"] = formatted(in.tcVel, RenderFormat::R32_FLOAT);
        r["srcCol"] = formatted(in.col, RenderFormat::R32_UINT);
        r["srcNorm"] = formatted(in.norm, RenderFormat::R32_SINT);
        r["srcViewProjIndices"] = formatted(in.viewProjIndices, RenderFormat::R32_UINT);
        r["srcWorldIndices"] = formatted(in.worldIndices, RenderFormat::R32_UINT);
        r["srcFogIndices"] = formatted(in.fogIndices, RenderFormat::R32_UINT);
        r["srcLightIndices"] = formatted(in.lightIndices, RenderFormat::R32_UINT);
        r["srcLightCounts"] = formatted(in.lightCounts, RenderFormat::R32_UINT);
        r["srcLookAtIndices"] = formatted(in.lookAtIndices, RenderFormat::R32_UINT);
        r["rspViewportVector"] = structured(in.viewports);
        r["rspFogVector"] = structured(in.fogs);
        r["rspLightVector"] = structured(in.lights);
        r["rspLookAtVector"] = structured(in.lookAts);
        r["viewProjTransforms"] = structured(in.viewProj);
        r["worldTransforms"] = structured(in.world);
        return r;
    }
};

TEST_F(VertexShaders, ProcessTransformsFogsLightsAndMapsToTheScreen) {
    const std::vector<Vertex>& vertices = processedVertices();
    const RspVertexInputs in = inputsOf(vertices);
    const uint32_t count = uint32_t(vertices.size());
    ShaderResources r = processInputs(in);
    // One vertex before and after the range stays untouched.
    r["dstPos"] = structured(std::vector<float4>(count + 2, float4(-7.0f)), true);
    // A value of -7 in places the shader must not write makes a stray write visible.
    r["dstTc"] = structured(std::vector<float2>(count + 2, float2(-7.0f)), true);
    r["dstCol"] = structured(std::vector<float4>(count + 2, float4(-7.0f)), true);
    interop::RSPProcessCB cb;
    cb.vertexStart = 0;
    cb.vertexCount = count;
    // At this weight a vertex is drawn halfway between its previous and its current position.
    cb.curFrameWeight = 0.5f;
    dispatch("RSPProcessCS", r, &cb, 1);

    const auto pos = read<float4>(r["dstPos"]);
    const auto tc = read<float2>(r["dstTc"]);
    const auto col = read<float4>(r["dstCol"]);
    for (uint32_t v = 0; v < count; v++) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        // The reference gets the same constants and tables as the shader, so a change to the test
        // data needs no new expected values here.
        const RspProcessedVertex expected = rspProcessVertex(in, cb, v);
        expectNear(pos[v], expected.pos, 1e-5f);
        // The acos path: the device's acos is as precise as its atan (4096 ulp).
        expectNear(tc[v], expected.tc, (in.lookAtIndices[v] & 2) != 0 ? 5e-4f : 1e-5f);
        expectNear(col[v], expected.col, 1e-5f);
    }
    // The element right after the range still holds its starting value.
    EXPECT_EQ(pos[count], float4(-7.0f));
    // Spot values: the plain vertex interpolated halfway back, and w = 0 replaced.
    expectNear(pos[0], {0.4f * 160 + 160, -(-0.45f) * 120 + 120, 0.85f * 0.5f + 0.5f, 1.0f}, 1e-5f);
    // The velocity is taken off by half: 64 - 0.5 * 8 = 60 and 128 + 0.5 * 16 = 136.
    expectNear(tc[0], {60.0f, 136.0f}, 1e-5f);
    // Without lights or fog the vertex's bytes are only divided by 255.
    expectNear(col[0], {1.0f, 128 / 255.0f, 0.0f, 77 / 255.0f}, 1e-5f);
    EXPECT_FLOAT_EQ(pos[5].w, 0.000001f);
    // Vertex 6 has z = w = 2, so its depth after the divide is 1, and the fog gives 1 * -300 + 100
    // = -200, which clamps to 0.
    EXPECT_FLOAT_EQ(col[6].w, 0.0f);
}

TEST_F(VertexShaders, ProcessStartsAtTheRangesFirstVertex) {
    const RspVertexInputs in = inputsOf(processedVertices());
    ShaderResources r = processInputs(in);
    // One element per vertex, as viewProjIndices holds one index for each.
    const std::vector<float4> untouched(in.viewProjIndices.size(), float4(-7.0f));
    r["dstPos"] = structured(untouched, true);
    r["dstTc"] = structured(std::vector<float2>(untouched.size()), true);
    r["dstCol"] = structured(untouched, true);
    interop::RSPProcessCB cb;
    // Covers vertices 2 and 3 out of seven, so there are untouched ones on both sides.
    cb.vertexStart = 2;
    cb.vertexCount = 2;
    cb.curFrameWeight = 1.0f;
    dispatch("RSPProcessCS", r, &cb, 1);
    const auto pos = read<float4>(r["dstPos"]);
    for (uint32_t v = 0; v < pos.size(); v++) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        // Results land at the vertex's own index and not relative to vertexStart: vertex 2 is
        // written to element 2, leaving 0 and 1 alone.
        if (v == 2 || v == 3) {
            expectNear(pos[v], rspProcessVertex(in, cb, v).pos, 1e-5f);
        } else {
            EXPECT_EQ(pos[v], float4(-7.0f));
        }
    }
}

TEST_F(VertexShaders, WorldGivesPositionsNormalsAndMotion) {
    const RspVertexInputs in = inputsOf(processedVertices());
    // The second matrix is deliberately not the inverse transpose of TurnedWorld: normals taken
    // through the wrong matrix then come out in another direction.
    const std::vector<float4x4> invTWorld = {float4x4::identity(), translated(0.5f, 0.25f, 1.0f, 0, 0, 0)};
    // The earlier matrices differ from the current ones, so even vertices with no velocity of
    // their own have moved between the frames.
    const std::vector<float4x4> prevWorld = {translated(1, 1, 1, -1, 0, 0), translated(2, 2, 2, 0, 0, 0)};
    const uint32_t count = uint32_t(in.worldIndices.size());
    ShaderResources r;
    r["srcPos"] = formatted(in.pos, RenderFormat::R32_FLOAT);
    r["srcVel"] = formatted(in.vel, RenderFormat::R32_FLOAT);
    r["srcNorm"] = formatted(in.norm, RenderFormat::R32_SINT);
    r["srcIndices"] = formatted(in.worldIndices, RenderFormat::R32_UINT);
    r["worldMats"] = structured(in.world);
    r["invTWorldMats"] = structured(invTWorld);
    r["prevWorldMats"] = structured(prevWorld);
    r["dstPos"] = structured(std::vector<float4>(count), true);
    r["dstNorm"] = structured(std::vector<float4>(count), true);
    r["dstVel"] = structured(std::vector<float4>(count), true);
    interop::RSPWorldCB cb;
    cb.vertexCount = count;
    // The two weights add up to 1, and being unequal they show up if swapped.
    cb.prevFrameWeight = 0.25f;
    cb.curFrameWeight = 0.75f;
    dispatch("RSPWorldCS", r, &cb, 1);
    const auto pos = read<float4>(r["dstPos"]);
    const auto norm = read<float4>(r["dstNorm"]);
    const auto vel = read<float4>(r["dstVel"]);
    for (uint32_t v = 0; v < count; v++) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        const RspWorldVertex expected = rspWorldVertex(in, invTWorld, prevWorld, cb, v);
        expectNear(pos[v], expected.pos, 1e-5f);
        expectNear(norm[v], expected.norm, 1e-5f);
        expectNear(vel[v], expected.vel, 1e-5f);
    }
    // Normalising a zero vector would divide by its length of 0; the result has to be exactly zero
    // and not NaN.
    EXPECT_EQ(norm[5], float4(0.0f, 0.0f, 0.0f, 1.0f)); // a zero normal
    // The normal (90, 0, 90) scaled by (0.5, 0.25, 1) is (45, 0, 90), of length about 100.6, which
    // gives 0.447 and 0.894.
    expectNear(norm[2], {0.4472136f, 0.0f, 0.8944272f, 1.0f}, 1e-5f);
}

TEST_F(VertexShaders, ModifySetsDepthOrScreenPosition) {
    // Lanes that an entry does not set must keep this 9.
    const std::vector<float4> before(4, float4(9.0f, 9.0f, 9.0f, 9.0f));
    // (vertex << 1 | 1, depth) or (vertex << 1, x and y in quarter pixels).
    const std::vector<uint32_t> entries = {1u << 1 | 1, 0x8000u,     2u << 1,     0xFFF80010u,
                                           0u,          0x00040008u, 3u << 1 | 1, 0xFFFFFFFFu};
    ShaderResources r;
    r["srcModifyPos"] = formatted(entries, RenderFormat::R32_UINT);
    r["screenPos"] = structured(before, true);
    // Counts entries of two words, so the eight words make four.
    const interop::RSPModifyCB cb{4};
    dispatch("RSPModifyCS", r, &cb, 1);
    const auto after = read<float4>(r["screenPos"]);
    // 0x00040008 has x = 4 in its upper half and y = 8 in its lower half; quarter pixels make that
    // 1 and 2.
    EXPECT_EQ(after[0], float4(1.0f, 2.0f, 9.0f, 9.0f));
    // Depth is divided by 65536, so 0x8000 is 0.5, and x and y stay as they were.
    EXPECT_EQ(after[1], float4(9.0f, 9.0f, 0.5f, 9.0f));
    // The halves are signed: 0xFFF8 is -8, so x is -2, and 0x0010 is 16, so y is 4.
    EXPECT_EQ(after[2], float4(-2.0f, 4.0f, 9.0f, 9.0f));
    // The depth word is unsigned: all bits set gives just under 65536 and not a negative value.
    EXPECT_EQ(after[3], float4(9.0f, 9.0f, 4294967295.0f / 65536.0f, 9.0f));
}

TEST_F(VertexShaders, SmoothNormalsSumTheFacesThatTouchAVertexOfTheSameColour) {
    // Triangles 0-1-2 and 1-3-2 share an edge and fold along it; 4-5-6 lies elsewhere but
    // its first vertex sits beside vertex 0 in another colour.
    const std::vector<float4> positions = {{0, 0, 0, 1},    {4, 0, 0, 1},       {0, 4, 0, 1},       {4, 4, 3, 1},
                                           {0.5f, 0, 0, 1}, {0.5f, 0, 5.0f, 1}, {0.5f, 5.0f, 0, 1}, {0, 0, 0, 1}};
    // Vertex 7 shares both position and colour with vertex 0, yet no triangle inside the range
    // uses it.
    const std::vector<uint32_t> colours = {1, 1, 1, 1, 2, 2, 2, 1};
    // Index 0 is outside the range.
    const std::vector<uint32_t> indices = {7, 0, 1, 2, 1, 3, 2, 4, 5, 6};
    ShaderResources r;
    r["srcWorldPos"] = structured(positions);
    r["srcCol"] = structured(colours);
    r["srcFaceIndices"] = structured(indices);
    // The same starting values go to the shader and to the CPU reference, so vertices that neither
    // writes compare equal.
    std::vector<float4> expected(positions.size(), float4(-3.0f));
    r["dstWorldNorm"] = structured(expected, true);
    // Starts at index 1 and takes nine indices, which are the three triangles.
    const interop::RSPSmoothNormalCB cb{1, 9};
    dispatch("RSPSmoothNormalCS", r, &cb, 1);
    rspSmoothNormals(positions, colours, indices, cb, expected);
    const auto normals = read<float4>(r["dstWorldNorm"]);
    for (uint32_t v = 0; v < normals.size(); v++) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        expectNear(normals[v], expected[v], 1e-5f);
    }
    // Vertex 0 touches only its own face (vertex 4 is of another colour), and so does 4.
    expectNear(normals[0], {0.0f, 0.0f, 1.0f, 1.0f}, 1e-5f);
    // The edges from vertex 4 are (0, 0, 5) and (0, 5, 0), and their cross product (-25, 0, 0)
    // points along -x.
    expectNear(normals[4], {-1.0f, 0.0f, 0.0f, 1.0f}, 1e-5f);
    // Vertex 1 sums both faces of the fold.
    const float3 folded = hlslpp::normalize(float3(0, 0, 1) + hlslpp::normalize(float3(-12, -12, 16)));
    // Face 1-3-2 has edges (0, 4, 3) and (-4, 4, 0), whose cross product is (-12, -12, 16). Each
    // face is normalised before the sum, so a large triangle counts no more than a small one.
    expectNear(normals[1], float4(folded, 1.0f), 1e-5f);
    EXPECT_EQ(normals[7], float4(-3.0f));
}

TEST_F(VertexShaders, VertexTestCollapsesTrianglesBehindTheBackground) {
    // Background depth 0.5 everywhere but texel (3, 3), which holds 0.25.
    std::vector<float> background(16, 0.5f);
    // Row 3, column 3 of the 4 x 4 image is element 3 * 4 + 3 = 15.
    background[15] = 0.25f;
    const std::vector<float4> screen = {
        {2, 2, 0.75f, 1}, {2, 2, 0.25f, 1}, {6.5f, 7, 0.3f, 1}, {-50, 900, 0.3f, 1}, {3, 1, 0.5f, 1}};
    // The values differ from each other and from the vertex numbers 0 to 4, so copied indices
    // cannot be taken for collapsed ones.
    const std::vector<uint32_t> source = {10, 11, 12, 13, 14, 15, 16};
    struct Case {
        uint32_t vertex;
        bool collapses;
    };
    // Screen positions are halved to find the texel: (2, 2) reads texel (1, 1), and (6.5, 7)
    // becomes (3.25, 3.5) and reads texel (3, 3).
    const Case cases[] = {
        {0, true},  // behind
        {1, false}, // in front
        {2, true},  // behind texel (3, 3)
        {3, false}, // off screen: clamped to texel (0, 3)
        {4, true},  // equal depth counts as behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vertex " << c.vertex);
        ShaderResources r;
        r["screenPos"] = structured(screen);
        r["srcFaceIndices"] = structured(source);
        // Room for the two entries before dstIndexStart and the six written ones; the 99s show
        // which were left alone.
        r["dstFaceIndices"] = structured(std::vector<uint32_t>(8, 99u), true);
        r["gBackgroundDepth"] = image2D(4, 4, RenderFormat::R32_FLOAT, background.data());
        interop::RSPVertexTestZCB cb;
        cb.resolutionScale = {0.5f, 0.5f};
        // This one vertex decides for the whole index range, here two triangles.
        cb.vertexIndex = c.vertex;
        // Skips the 10, so that source and destination start at different places and a mixed-up
        // offset shows.
        cb.srcIndexStart = 1;
        cb.dstIndexStart = 2;
        cb.indexCount = 6;
        dispatch("RSPVertexTestZCS", r, &cb, 1);
        const auto out = read<uint32_t>(r["dstFaceIndices"]);
        // A collapsed triangle names the same vertex three times and has no area. The number of
        // indices stays the same, so a draw over the range needs no change.
        const std::vector<uint32_t> expected =
            c.collapses ? std::vector<uint32_t>{99, 99, c.vertex, c.vertex, c.vertex, c.vertex, c.vertex, c.vertex}
                        : std::vector<uint32_t>{99, 99, 11, 12, 13, 14, 15, 16};
        EXPECT_EQ(out, expected);
    }
}

TEST_F(VertexShaders, MultisampledVertexTestReadsSampleZero) {
    // Not each device offers such targets, so the test is skipped there and does not fail.
    if (!hasFourSampleTargets()) {
        GTEST_SKIP() << "the device has no 4-sample targets";
    }
    // Sample 0 of pixel 0 keeps the cleared 0.75; samples 1 and 3 hold 0.25.
    const ShaderResource background = fourSampleDepthRow({0.25f, 0.25f}, 0.75f);

    // 0.5 lies between the two depths: it is in front of sample 0 but behind samples 1 and 3, so
    // reading either of those would collapse the triangle. 0.8 is behind them all.
    for (const float z : {0.5f, 0.8f}) {
        SCOPED_TRACE(testing::Message() << "z " << z);
        ShaderResources r;
        // At a scale of 1 this position falls into pixel 0.
        r["screenPos"] = structured(std::vector<float4>{{0.25f, 0.25f, z, 1.0f}});
        r["srcFaceIndices"] = structured(std::vector<uint32_t>{5, 6, 7});
        r["dstFaceIndices"] = structured(std::vector<uint32_t>(3), true);
        r["gBackgroundDepth"] = background;
        // The vertex index and both start offsets keep their defaults, and the expected lists
        // count on these being 0.
        interop::RSPVertexTestZCB cb;
        cb.resolutionScale = {1.0f, 1.0f};
        cb.indexCount = 3;
        dispatch("RSPVertexTestZCSMS", r, &cb, 1);
        const std::vector<uint32_t> expected =
            z >= 0.75f ? std::vector<uint32_t>{0, 0, 0} : std::vector<uint32_t>{5, 6, 7};
        EXPECT_EQ(read<uint32_t>(r["dstFaceIndices"]), expected);
    }
}

} // namespace
