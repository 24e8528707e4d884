// The geometry co-processor's vertex path: what vertex loads record into the draw data,
// the CPU clip and screen positions, vertex modification, triangles with their winding
// and bounds, depth branches, and the light, fog and mode setters. Vertices, lights and
// display lists are written into RDRAM in console layout.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/ve64_rdram.h"
#include "state_fixture.h"

namespace rsp_vertices_test {

namespace {

using hlslpp::float4x4;

constexpr uint32_t VertexAddress = 0x3000;
constexpr uint32_t LightAddress = 0x5000;
constexpr uint32_t ViewportAddress = 0x2000;
constexpr uint32_t ColorImage = 0x00100000;

// Geometry-mode bits and the F3DEX2 culling bits.
constexpr uint32_t Fog = 0x00010000, Lighting = 0x00020000, TextureGen = 0x00040000, TextureGenLinear = 0x00080000,
                   Positional = 0x00400000;
constexpr uint32_t CullFront = 0x200, CullBack = 0x400, CullBoth = 0x600;

struct Vertex {
    int16_t x = 0, y = 0, z = 0;
    int16_t s = 0, t = 0;
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

class RSPVertexTest : public ve64_test::StateTest {
protected:
    RSPVertexTest() {
        rsp().cullBothMask = CullBoth;
        rsp().cullFrontMask = CullFront;
        rsp().projMask = 4;
        rsp().loadMask = 2;
        rsp().pushMask = 1;
        // A model-view-projection and viewport that put a vertex at screen (x, y) with
        // depth z / 128 + 0.5, all in powers of two so every step is exact.
        rsp().viewMatrixStack[0] = float4x4::identity();
        rsp().projMatrixStack[0] = float4x4::identity();
        rsp().viewProjMatrixStack[0] = float4x4::identity();
        rsp().projectionMatrixChanged = true;
        float4x4 m = float4x4::identity();
        m[0][0] = 1.0f / 128;
        m[1][1] = -1.0f / 128;
        m[2][2] = 1.0f / 64;
        m[3][0] = -1.0f;
        m[3][1] = 1.0f;
        setModel(m);
        writeViewport(512);
        rsp().setViewport(ViewportAddress);
        rsp().setColorImage(0, 2, 320, ColorImage);
        rdp().setScissor(0, 0, 0, 320 * 4, 240 * 4);
    }

    VE64::RSP& rsp() { return *state.rsp; }
    VE64::DrawData& data() { return workload().drawData; }
    VE64::FramebufferPair& pair() { return workload().fbPairs[workload().currentFramebufferPairIndex()]; }
    uint32_t vertexCount() { return static_cast<uint32_t>(data().worldIndices.size()); }

    void setModel(const float4x4& m) {
        rsp().modelMatrixStack[0] = m;
        rsp().modelViewProjChanged = true;
    }
    // Scale and translate of one quarter-pixel value on x and y, 512 on z.
    void writeViewport(uint16_t xy) {
        const uint16_t words[8] = {xy, xy, 512, 0, xy, xy, 512, 0};
        for (uint32_t i = 0; i < 8; i++) {
            writeHalf(ViewportAddress + 2 * i, words[i]);
        }
    }
    void writeVertex(uint32_t address, const Vertex& v) {
        const int16_t halves[6] = {v.x, v.y, v.z, 0, v.s, v.t};
        for (uint32_t i = 0; i < 6; i++) {
            writeHalf(address + 2 * i, static_cast<uint16_t>(halves[i]));
        }
        const uint8_t color[4] = {v.r, v.g, v.b, v.a};
        writeConsole(address + 12, color, 4);
    }
    void load(const std::vector<Vertex>& vertices, uint32_t first = 0) {
        for (size_t i = 0; i < vertices.size(); i++) {
            writeVertex(VertexAddress + 16 * uint32_t(i), vertices[i]);
        }
        rsp().setVertex(VertexAddress, uint32_t(vertices.size()), first);
    }
    // Console light: colour, kc, copy colour, kl, then a direction or a position and kq.
    void writeLight(uint32_t address, uint8_t r, uint8_t g, uint8_t b, const int16_t where[3], uint8_t kc = 0,
                    uint8_t kl = 0, uint8_t kq = 0) {
        const uint8_t head[8] = {r, g, b, kc, uint8_t(r / 2), uint8_t(g / 2), uint8_t(b / 2), kl};
        writeConsole(address, head, 8);
        if (kc != 0) {
            for (uint32_t i = 0; i < 3; i++) {
                writeHalf(address + 8 + 2 * i, static_cast<uint16_t>(where[i]));
            }
            writeConsole(address + 14, &kq, 1);
        } else {
            const uint8_t direction[4] = {uint8_t(where[0]), uint8_t(where[1]), uint8_t(where[2]), 0};
            writeConsole(address + 8, direction, 4);
        }
    }
    hlslpp::float4 screen(uint32_t n) {
        const float* p = &data().posScreen[size_t(n) * 4];
        return hlslpp::float4(p[0], p[1], p[2], p[3]);
    }
    const interop::RSPLight& recordedLight(uint32_t i) { return data().rspLights[i]; }
};

// Quarter-pixel rectangle as a tuple for comparison.
std::array<int32_t, 4> corners(const VE64::FixedRect& r) { return {r.ulx, r.uly, r.lrx, r.lry}; }

TEST_F(RSPVertexTest, BatchesRecordPerVertexEntriesAndClipAndScreenPositions) {
    load({{64, 32, 0, 0, 0, 1, 2, 3, 4}, {-128, 256, 64}});
    ASSERT_EQ(vertexCount(), 2u);
    EXPECT_EQ(std::vector<float>(data().posFloats.begin(), data().posFloats.end()),
              (std::vector<float>{64, 32, 0, -128, 256, 64}));
    EXPECT_EQ(std::vector<uint8_t>(data().normColBytes.begin(), data().normColBytes.begin() + 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(data().velFloats, std::vector<float>(6, 0.0f));
    EXPECT_EQ(data().tcVelFloats, std::vector<float>(4, 0.0f));
    EXPECT_EQ(screen(0), hlslpp::float4(64, 32, 0.5f, 0));
    EXPECT_EQ(screen(1), hlslpp::float4(-128, 256, 1.0f, 0));
    EXPECT_EQ(std::vector<float>(data().posTransformed.begin(), data().posTransformed.begin() + 4),
              (std::vector<float>{-0.5f, 0.75f, 0.0f, 1.0f}));
    EXPECT_EQ(rsp().vertexIndices[0], 0u);
    EXPECT_EQ(rsp().vertexIndices[1], 1u);

    // A zero w is recorded as it is.
    float4x4 flat = rsp().modelMatrixStack[0];
    flat[3][3] = 0.0f;
    setModel(flat);
    load({{1, 1, 1}}, 5);
    EXPECT_EQ(rsp().vertexIndices[5], 2u);
    EXPECT_FALSE(std::isfinite(float(screen(2).x)));
}

TEST_F(RSPVertexTest, PerBatchRecordsAreAppendedOncePerChange) {
    const int16_t up[3] = {0, 127, 0};
    writeLight(LightAddress, 255, 0, 0, up);
    writeLight(LightAddress + 16, 0, 255, 0, up);
    writeLight(LightAddress + 32, 10, 20, 30, up);
    for (uint32_t i = 0; i < 3; i++) {
        rsp().setLight(i, LightAddress + 16 * i);
    }
    rsp().setLightCount(2);
    rsp().setFog(256, -128);
    rsp().setGeometryMode(Lighting | Fog);
    const size_t worlds = data().worldTransforms.size();
    const size_t viewProjs = data().viewProjTransforms.size();

    load({{1, 2, 3}, {4, 5, 6}});
    load({{1, 2, 3}, {4, 5, 6}}, 2);
    EXPECT_EQ(vertexCount(), 4u);
    EXPECT_EQ(data().worldTransforms.size(), worlds + 1);
    EXPECT_EQ(data().viewProjTransforms.size(), viewProjs + 1);
    EXPECT_EQ(pair().projectionCount, 1u);
    // Two directional lights and the ambient light after them.
    ASSERT_EQ(data().rspLights.size(), 3u);
    EXPECT_EQ(data().lightCounts, std::vector<uint8_t>(4, 3));
    EXPECT_EQ(data().lightIndices, std::vector<uint16_t>(4, 0));
    // Fog record 0 is referenced as 1; 0 means no fog.
    ASSERT_EQ(data().rspFog.size(), 1u);
    EXPECT_EQ(data().rspFog[0].mul, 256.0f);
    EXPECT_EQ(data().rspFog[0].offset, -128.0f);
    EXPECT_EQ(data().fogIndices, std::vector<uint16_t>(4, 1));
    EXPECT_EQ(data().worldIndices, std::vector<uint16_t>(4, uint16_t(worlds)));
    EXPECT_EQ(data().viewProjIndices, std::vector<uint16_t>(4, uint16_t(viewProjs)));

    // A new viewport opens a second projection; a new light count a second light block.
    rsp().setViewport(ViewportAddress);
    rsp().setLightCount(1);
    rsp().clearGeometryMode(Fog);
    load({{1, 2, 3}});
    EXPECT_EQ(pair().projectionCount, 2u);
    EXPECT_EQ(data().viewProjTransforms.size(), viewProjs + 2);
    EXPECT_EQ(data().worldTransforms.size(), worlds + 1);
    ASSERT_EQ(data().rspLights.size(), 5u);
    EXPECT_EQ(data().lightIndices.back(), 3u);
    EXPECT_EQ(data().lightCounts.back(), 2u);
    EXPECT_EQ(data().fogIndices.back(), 0u);
    EXPECT_EQ(data().viewProjIndices.back(), viewProjs + 1);
}

TEST_F(RSPVertexTest, LightRecordsKeepRawDirectionsAndPointLights) {
    const int16_t direction[3] = {-128, 64, 127};
    const int16_t position[3] = {-300, 20, 1000};
    writeLight(LightAddress, 255, 51, 0, direction);
    writeLight(LightAddress + 16, 255, 255, 255, position, 8, 2, 3);
    writeLight(LightAddress + 32, 51, 102, 153, direction);
    for (uint32_t i = 0; i < 3; i++) {
        rsp().setLight(i, LightAddress + 16 * i);
    }
    rsp().setLightCount(2);
    rsp().pointLighting = true;

    struct Case {
        const char* name;
        uint32_t mode;
        bool point;
    };
    const Case cases[] = {{"directional only", Lighting, false}, {"positional", Lighting | Positional, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsp().lightsChanged = true;
        rsp().modifyGeometryMode(0, c.mode);
        load({{1, 2, 3}});
        const uint32_t start = rsp().lightIndexStart;
        const interop::RSPLight& directional = recordedLight(start);
        EXPECT_EQ(directional.posDir, hlslpp::float3(-128, 64, 127));
        EXPECT_EQ(directional.col, hlslpp::float3(1.0f, 0.2f, 0.0f));
        EXPECT_EQ(directional.colc, hlslpp::float3(127 / 255.0f, 25 / 255.0f, 0.0f));
        EXPECT_EQ(directional.kc, 0u);
        const interop::RSPLight& point = recordedLight(start + 1);
        if (c.point) {
            EXPECT_EQ(point.posDir, hlslpp::float3(-300, 20, 1000));
            EXPECT_EQ(point.kc, 8u);
            EXPECT_EQ(point.kl, 2u);
            EXPECT_EQ(point.kq, 3u);
        } else {
            // The position's first bytes read as a direction.
            EXPECT_EQ(point.posDir, hlslpp::float3(int8_t(-300 >> 8), int8_t(-300 & 0xFF), int8_t(20 >> 8)));
            EXPECT_EQ(point.kc, 0u);
        }
        EXPECT_EQ(recordedLight(start + 2).col, hlslpp::float3(0.2f, 0.4f, 0.6f));
    }

    // Drawn calls feed the projection's light manager from the records they used.
    load({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    rsp().drawIndexedTri(0, 1, 2);
    state.flush();
    const VE64::LightManager& lights = pair().projections[pair().projectionCount - 1].lightManager;
    ASSERT_EQ(lights.directionals.size(), 1u);
    EXPECT_EQ(lights.directionals[0].direction, hlslpp::float3(-128 / 127.0f, 64 / 127.0f, 1.0f));
    EXPECT_EQ(lights.ambientCount, 1u);
    EXPECT_EQ(lights.ambientSum, hlslpp::float3(0.2f, 0.4f, 0.6f));
}

// The coordinates are the integer products of coordinate and scale, converted: a
// negative coordinate with a zero scale records +0, never -0, and the largest products
// round as their conversion does.
TEST_F(RSPVertexTest, ScaledTextureCoordinatesAreTheConvertedIntegerProducts) {
    struct Case {
        const char* name;
        uint16_t sc, tc;
        int16_t s, t;
    };
    const Case cases[] = {
        {"zero scales", 0, 0, -32, -1},
        {"largest products", 0xFFFF, 0xFFFF, -32768, 32767},
        {"odd products", 0x7FFF, 0x8001, 12345, -23457},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsp().setTexture(0, 0, 1, c.sc, c.tc);
        load({{0, 0, 0, c.s, c.t}});
        const uint32_t n = vertexCount() - 1;
        const float s = float(int32_t(c.s) * c.sc) / 2097152.0f;
        const float t = float(int32_t(c.t) * c.tc) / 2097152.0f;
        EXPECT_EQ(std::bit_cast<uint32_t>(data().tcFloats[2 * n]), std::bit_cast<uint32_t>(s));
        EXPECT_EQ(std::bit_cast<uint32_t>(data().tcFloats[2 * n + 1]), std::bit_cast<uint32_t>(t));
    }
}

TEST_F(RSPVertexTest, TextureCoordinatesScaleOrGenerate) {
    struct Case {
        const char* name;
        uint32_t mode;
        float s, t;
        uint16_t lookAt;
    };
    // s = 32 is one texel; sc = 0x8000 halves it.
    const Case cases[] = {
        {"scaled", 0, 0.5f, -0.5f, 0},
        {"generation without lighting", TextureGen, 0.5f, -0.5f, 0},
        {"generation", Lighting | TextureGen, 32768.0f, 65535.0f, 1},
        {"linear generation", Lighting | TextureGen | TextureGenLinear, 32768.0f, 65535.0f, 3},
    };
    rsp().setLookAtVectors(hlslpp::float3(0, 1, 0), hlslpp::float3(1, 0, 0));
    rsp().setTexture(1, 0, 1, 0x8000, 0xFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsp().modifyGeometryMode(0, c.mode);
        load({{0, 0, 0, 32, -16}});
        const uint32_t n = vertexCount() - 1;
        EXPECT_FLOAT_EQ(data().tcFloats[2 * n], c.s);
        EXPECT_NEAR(data().tcFloats[2 * n + 1], c.t, 1e-4f);
        EXPECT_EQ(data().lookAtIndices[n], c.lookAt);
    }
    ASSERT_EQ(data().rspLookAt.size(), 1u);
    EXPECT_EQ(data().rspLookAt[0].x, hlslpp::float3(0, 1, 0));

    // A look-at direction is normalised; a zero one stays zero.
    const uint8_t direction[4] = {0, 3, 4, 0};
    writeConsole(LightAddress + 8, direction, 4);
    rsp().setLookAt(1, LightAddress);
    EXPECT_EQ(rsp().lookAt.y, hlslpp::float3(0.0f, 0.6f, 0.8f));
    const uint8_t zero[4] = {};
    writeConsole(LightAddress + 8, zero, 4);
    rsp().setLookAt(0, LightAddress);
    EXPECT_EQ(rsp().lookAt.x, hlslpp::float3(0.0f));
    load({{0, 0, 0}});
    EXPECT_EQ(data().lookAtIndices.back(), (1u << 2) | 3u);
}

TEST_F(RSPVertexTest, OtherLayoutsAndVertexSegments) {
    // F3DTAVIK: 12-byte records whose colour comes from a table.
    constexpr uint32_t Table = 0x6000;
    const uint8_t colors[8] = {1, 2, 3, 4, 9, 8, 7, 6};
    writeConsole(Table, colors, 8);
    rsp().setVertexColorTAVIK(Table);
    const int16_t tavik[6] = {10, 20, 30, 0x0004, 64, 96};
    for (uint32_t i = 0; i < 6; i++) {
        writeHalf(VertexAddress + 2 * i, static_cast<uint16_t>(tavik[i]));
    }
    rsp().setTexture(0, 0, 1, 0xFFFF, 0xFFFF);
    rsp().setVertexTAVIK(VertexAddress, 1, 0);
    ASSERT_EQ(vertexCount(), 1u);
    EXPECT_EQ(std::vector<float>(data().posFloats.begin(), data().posFloats.end()), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(std::vector<uint8_t>(data().normColBytes.begin(), data().normColBytes.end()),
              (std::vector<uint8_t>{9, 8, 7, 6}));

    // Extended records carry the previous position: velocity = now - then.
    Vertex now{100, -50, 7};
    writeVertex(0x7000, now);
    const int16_t then[3] = {90, -40, 7};
    for (uint32_t i = 0; i < 3; i++) {
        writeHalf(0x7000 + 16 + 2 * i, static_cast<uint16_t>(then[i]));
    }
    rsp().setVertexEXV1(0x7000, 1, 4);
    ASSERT_EQ(vertexCount(), 2u);
    EXPECT_EQ(std::vector<float>(data().velFloats.begin() + 3, data().velFloats.end()),
              (std::vector<float>{10, -10, 0}));
    EXPECT_EQ(data().tcVelFloats.size(), 4u);

    // Segment 0 supplies exact positions from a float array parallel to the records.
    constexpr uint32_t Floats = 0x8000;
    const float exact[6] = {1.5f, 2.25f, -3.0f, 4.0f, 5.0f, 6.0f};
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t bits;
        std::memcpy(&bits, &exact[i], 4);
        memory.write_u32(0x80000000u + Floats + 4 * i, bits);
    }
    rsp().setVertexSegmentV1(true, 0, Floats, VertexAddress - 16);
    rsp().setVertexSegmentV1(true, 2, 0x9000, 0);
    load({{1, 1, 1}});
    EXPECT_EQ(std::vector<float>(data().posFloats.end() - 3, data().posFloats.end()),
              (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_FALSE(rsp().extended.vertexSegmentEnabled[1]);
}

TEST_F(RSPVertexTest, ModifiedVerticesAreCopiedOnceUsed) {
    rsp().setGeometryMode(Fog);
    load({{0, 0, 0, 0, 0, 10, 20, 30, 40}, {64, 0, 0}, {0, 64, 0}});
    rsp().drawIndexedTri(0, 1, 2);
    ASSERT_EQ(data().faceIndices, (std::vector<uint32_t>{0, 1, 2}));

    struct Case {
        const char* name;
        uint32_t where;
        uint32_t value;
    };
    // "other" first: the copies of later cases start from the recoloured, unfogged one.
    const Case cases[] = {
        {"other", 0x08, 0x12345678},
        {"colour", 0x10, 0xFF0000FF},
        {"texture coordinates", 0x14, (uint32_t(64) << 16) | 0xFFE0},
        {"screen position", 0x18, (40u << 16) | 80u},
        {"screen depth", 0x1C, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsp().drawIndexedTri(0, 1, 2);
        const uint32_t before = vertexCount();
        const size_t modified = data().modifyPosUints.size();
        rsp().modifyVertex(0, c.where, c.value);
        // The vertex was used, so it is copied; the earlier triangles keep index 0.
        ASSERT_EQ(vertexCount(), before + 1);
        const uint32_t n = before;
        EXPECT_EQ(rsp().vertexIndices[0], n);
        EXPECT_EQ(data().faceIndices[0], 0u);
        EXPECT_EQ(data().normColBytes[0], 10u);
        switch (c.where) {
        case 0x10:
            EXPECT_EQ(std::vector<uint8_t>(data().normColBytes.end() - 4, data().normColBytes.end()),
                      (std::vector<uint8_t>{255, 0, 0, 255}));
            EXPECT_EQ(data().fogIndices[n], 0u);
            EXPECT_EQ(data().lightCounts[n], 0u);
            break;
        case 0x14:
            EXPECT_EQ(data().tcFloats[2 * n], 2.0f);
            EXPECT_EQ(data().tcFloats[2 * n + 1], -1.0f);
            break;
        case 0x18:
            EXPECT_EQ(screen(n).x, 10.0f);
            EXPECT_EQ(screen(n).y, 20.0f);
            EXPECT_EQ(std::vector<uint32_t>(data().modifyPosUints.begin() + modified, data().modifyPosUints.end()),
                      (std::vector<uint32_t>{2 * n, c.value}));
            break;
        case 0x1C:
            EXPECT_EQ(screen(n).z, 0.5f);
            EXPECT_EQ(std::vector<uint32_t>(data().modifyPosUints.begin() + modified, data().modifyPosUints.end()),
                      (std::vector<uint32_t>{2 * n + 1, c.value}));
            break;
        default:
            EXPECT_EQ(data().modifyPosUints.size(), modified);
            EXPECT_EQ(data().fogIndices[n], 1u);
            break;
        }
    }

    // An unused vertex is changed in place; the next triangle uses it.
    const uint32_t before = vertexCount();
    rsp().modifyVertex(0, 0x10, 0x01020304);
    EXPECT_EQ(vertexCount(), before);
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(data().faceIndices[data().faceIndices.size() - 3], before - 1);
}

// Texture coordinates set per triangle corner: a used vertex given coordinates that an
// earlier copy of it (made by coordinate changes alone) holds takes that copy back; a
// change to what it holds already copies nothing; any other change or a new load makes
// the earlier copies unusable.
TEST_F(RSPVertexTest, CoordinateChangesTakeBackEarlierCopies) {
    load({{0, 0, 0, 0, 0, 10, 20, 30, 40}, {64, 0, 0}, {0, 64, 0}});
    const uint32_t a = (uint32_t(64) << 16) | 0xFFE0; // s 2, t -1
    const uint32_t zero = 0;
    struct Step {
        const char* name;
        uint32_t where;
        uint32_t value;
        bool drawFirst;
        uint32_t expectedIndex;
        uint32_t expectedCount;
    };
    const Step steps[] = {
        {"a used vertex is copied", 0x14, a, true, 3, 4},
        {"its loaded coordinates come back without a copy", 0x14, zero, true, 0, 4},
        {"and the copy comes back again", 0x14, a, false, 3, 4},
        {"coordinates it has already change nothing", 0x14, a, true, 3, 4},
        {"a colour change copies", 0x10, 0x01020304, true, 4, 5},
        {"after it the loaded coordinates need a new copy", 0x14, zero, true, 5, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.drawFirst) {
            rsp().drawIndexedTri(0, 1, 2);
        }
        rsp().modifyVertex(0, step.where, step.value);
        EXPECT_EQ(rsp().vertexIndices[0], step.expectedIndex);
        EXPECT_EQ(vertexCount(), step.expectedCount);
        rsp().drawIndexedTri(0, 1, 2);
        EXPECT_EQ(data().faceIndices[data().faceIndices.size() - 3], step.expectedIndex);
    }
    // Every copy keeps what the triangles drawn with it saw.
    EXPECT_EQ(data().tcFloats[0], 0.0f);
    EXPECT_EQ(data().tcFloats[2 * 3], 2.0f);
    EXPECT_EQ(data().tcFloats[2 * 3 + 1], -1.0f);
    EXPECT_EQ(data().normColBytes[4 * 5], data().normColBytes[4 * 4]);
    EXPECT_NE(data().normColBytes[4 * 5], data().normColBytes[0]);

    // A new load forgets the copies of the earlier one.
    load({{0, 0, 0, 0, 0, 10, 20, 30, 40}, {64, 0, 0}, {0, 64, 0}});
    const uint32_t loaded = rsp().vertexIndices[0];
    rsp().drawIndexedTri(0, 1, 2);
    rsp().modifyVertex(0, 0x14, a);
    EXPECT_EQ(rsp().vertexIndices[0], loaded + 3);
}

// One scene of triangles with per-corner texture coordinates, drawn either as runs or
// one operation at a time, and what the draw data, the call and the pair hold after it.
class CornerTriangleScene final : public RSPVertexTest {
public:
    using Run = std::pair<uint32_t, std::vector<VE64::RSP::CornerTriangle>>;

    CornerTriangleScene() {
        // Entries 0-4 loaded; triangle 0, 1, 2 faces the viewer, 0, 2, 1 does not.
        load({{10, 10, 0, 32, 64}, {10, 20, 0}, {20, 10, 0, -64, 0}, {20, 20, 0}, {150, 30, 0, 96, 96}});
        rdp().setCombine(ve64_test::CombineTexel0);
        rdp().setTile(0, 0, 2, 8, 0, 0, 2, 2, 5, 5, 0, 0);
        rdp().setTileSize(0, 0, 0, 124, 124);
        rsp().setTexture(0, 0, 1, 0x8000, 0x8000);
        rsp().setOtherModeL(1, 5, 0x20);
        rdp().setScissor(0, 0, 0, 100 * 4, 240 * 4);
    }
    void TestBody() override {}
    using RSPVertexTest::data;
    using RSPVertexTest::rsp;

    void draw(const std::vector<Run>& runs, bool asRuns) {
        for (const Run& run : runs) {
            if (asRuns) {
                rsp().drawCornerTriangles(run.first, run.second);
                continue;
            }
            for (const VE64::RSP::CornerTriangle& t : run.second) {
                rsp().modifyGeometryMode(~CullBoth, run.first);
                for (uint32_t k = 0; k < 3; k++) {
                    rsp().modifyVertex(t.entries[k], 0x14, t.coordinates[k]);
                }
                rsp().drawIndexedTri(t.entries[0], t.entries[1], t.entries[2]);
            }
        }
    }

    struct Recorded {
        std::vector<uint32_t> faces;
        std::vector<float> coordinates;
        std::vector<uint16_t> worlds;
        // The other per-vertex lists, which a copy takes from the vertex it copies.
        std::vector<float> positions, velocities, clips, screens;
        std::vector<uint8_t> colors;
        std::vector<uint16_t> indices; // view-projection, fog, light, look-at, light count
        std::vector<uint32_t> entries;
        std::string used;
        uint32_t triangles, minWorld, maxWorld;
        std::vector<std::array<int32_t, 4>> tileBounds;
        std::array<int32_t, 4> color, depth, scissor;
        bool operator==(const Recorded&) const = default;
    };
    // Entries 7 down to 0, 1 where a triangle used the entry.
    std::string usedEntries() {
        std::string bits;
        for (uint32_t i = 8; i-- > 0;) {
            bits += rsp().usedVertexMask[i] ? '1' : '0';
        }
        return bits;
    }
    Recorded recorded() {
        const VE64::DrawData& d = data();
        std::vector<uint16_t> indices;
        for (const std::vector<uint16_t>* list :
             {&d.viewProjIndices, &d.fogIndices, &d.lightIndices, &d.lookAtIndices}) {
            indices.insert(indices.end(), list->begin(), list->end());
        }
        indices.insert(indices.end(), d.lightCounts.begin(), d.lightCounts.end());
        Recorded r{d.faceIndices,
                   d.tcFloats,
                   d.worldIndices,
                   d.posFloats,
                   d.velFloats,
                   d.posTransformed,
                   d.posScreen,
                   d.normColBytes,
                   indices,
                   std::vector<uint32_t>(rsp().vertexIndices.begin(), rsp().vertexIndices.begin() + 8),
                   usedEntries(),
                   state.drawCall.triangleCount,
                   state.drawCall.minWorldMatrix,
                   state.drawCall.maxWorldMatrix,
                   {},
                   corners(pair().drawColorRect),
                   corners(pair().drawDepthRect),
                   corners(pair().scissorRect)};
        for (const VE64::DrawCallTile& tile : data().callTiles) {
            r.tileBounds.push_back({tile.minTexcoordS, tile.minTexcoordT, tile.maxTexcoordS, tile.maxTexcoordT});
        }
        return r;
    }
};

constexpr uint32_t coordinates(int16_t s, int16_t t) { return (uint32_t(uint16_t(32 * s)) << 16) | uint16_t(32 * t); }

// A run of triangles whose corners carry their own texture coordinates records what
// the same triangles do one at a time: setting the culling, each corner's coordinates,
// then the triangle. The runs cover shared corners given new coordinates (copies),
// coordinates an earlier copy holds (taken back), a corner not loaded (its triangle
// skipped, the other corners still changed), a back-facing and a front-culled
// triangle, triangles past the scissor, and a run with both faces culled.
TEST(RSPCornerTriangles, RunsRecordWhatTrianglesOneByOneDo) {
    using T = VE64::RSP::CornerTriangle;
    const std::vector<CornerTriangleScene::Run> runs = {
        {CullBack,
         {T{{0, 1, 2}, {coordinates(1, 2), coordinates(3, 4), coordinates(-2, 0)}},
          T{{2, 1, 3}, {coordinates(5, 6), coordinates(7, 8), coordinates(9, -9)}},
          T{{0, 1, 2}, {coordinates(1, 2), coordinates(3, 4), coordinates(-2, 0)}},
          T{{0, 40, 2}, {coordinates(11, 12), coordinates(0, 0), coordinates(13, 14)}},
          T{{0, 2, 1}, {coordinates(1, 2), coordinates(20, 21), coordinates(3, 4)}},
          T{{1, 4, 3}, {coordinates(3, 4), coordinates(-30, 40), coordinates(7, 8)}}}},
        {CullFront, {T{{0, 2, 1}, {coordinates(1, 2), coordinates(1, 1), coordinates(3, 4)}}}},
        {CullBoth, {T{{0, 1, 2}, {coordinates(50, 50), coordinates(51, 51), coordinates(52, 52)}}}},
        {0, {T{{3, 4, 1}, {coordinates(60, -60), coordinates(-61, 61), coordinates(3, 4)}}}},
    };
    CornerTriangleScene oneByOne, asRuns;
    oneByOne.draw(runs, false);
    asRuns.draw(runs, true);
    const CornerTriangleScene::Recorded expected = oneByOne.recorded();
    const CornerTriangleScene::Recorded actual = asRuns.recorded();
    // The scene reaches what it means to: triangles drawn, copies made, tiles widened,
    // bounds cut to the scissor.
    EXPECT_EQ(expected.faces.size(), 3u * 7);
    EXPECT_GT(expected.worlds.size(), 5u);
    ASSERT_EQ(expected.tileBounds.size(), 1u);
    EXPECT_EQ(expected.tileBounds[0], (std::array<int32_t, 4>{-61, -60, 60, 61}));
    EXPECT_EQ(expected.color[2], 400);

    EXPECT_EQ(actual.faces, expected.faces);
    EXPECT_EQ(actual.coordinates, expected.coordinates);
    EXPECT_EQ(actual.worlds, expected.worlds);
    EXPECT_EQ(actual.positions, expected.positions);
    EXPECT_EQ(actual.velocities, expected.velocities);
    EXPECT_EQ(actual.clips, expected.clips);
    EXPECT_EQ(actual.screens, expected.screens);
    EXPECT_EQ(actual.colors, expected.colors);
    EXPECT_EQ(actual.indices, expected.indices);
    EXPECT_EQ(actual.entries, expected.entries);
    EXPECT_EQ(actual.used, expected.used);
    EXPECT_EQ(actual.triangles, expected.triangles);
    EXPECT_EQ(actual.minWorld, expected.minWorld);
    EXPECT_EQ(actual.maxWorld, expected.maxWorld);
    EXPECT_EQ(actual.tileBounds, expected.tileBounds);
    EXPECT_EQ(actual.color, expected.color);
    EXPECT_EQ(actual.depth, expected.depth);
    EXPECT_EQ(actual.scissor, expected.scissor);
}

// A run longer than a command's sixteen records in which every corner after the first
// triangle copies its vertex: more copies than a run holds back before appending their
// lists, so some are appended part-way, and the later triangles read both kinds.
TEST(RSPCornerTriangles, ALongRunOfCopiesRecordsWhatTrianglesOneByOneDo) {
    using T = VE64::RSP::CornerTriangle;
    std::vector<T> triangles;
    for (int16_t i = 0; i < 24; i++) {
        // Entries 0, 4 and 2 face the viewer, their screen rectangle past the scissor.
        triangles.push_back(T{{0, 4, 2}, {coordinates(i, 1), coordinates(2, i), coordinates(i, -i)}});
    }
    CornerTriangleScene oneByOne, asRuns;
    oneByOne.draw({{CullBack, triangles}}, false);
    asRuns.draw({{CullBack, triangles}}, true);
    const CornerTriangleScene::Recorded expected = oneByOne.recorded();
    const CornerTriangleScene::Recorded actual = asRuns.recorded();
    ASSERT_EQ(expected.worlds.size(), 5u + 3 * 23);
    EXPECT_EQ(expected.color[2], 400);
    EXPECT_EQ(actual.faces, expected.faces);
    EXPECT_EQ(actual.coordinates, expected.coordinates);
    EXPECT_EQ(actual.positions, expected.positions);
    EXPECT_EQ(actual.velocities, expected.velocities);
    EXPECT_EQ(actual.clips, expected.clips);
    EXPECT_EQ(actual.screens, expected.screens);
    EXPECT_EQ(actual.colors, expected.colors);
    EXPECT_EQ(actual.indices, expected.indices);
    EXPECT_EQ(actual.worlds, expected.worlds);
    EXPECT_EQ(actual.entries, expected.entries);
    EXPECT_EQ(actual.used, expected.used);
    EXPECT_EQ(actual.tileBounds, expected.tileBounds);
    EXPECT_EQ(actual.color, expected.color);
    EXPECT_EQ(actual.scissor, expected.scissor);
}

// Corners that name one entry twice leave it the later corner's coordinates, and only
// those widen the tile: the earlier corner's lie far outside the others', in both
// orders of the pair and after a copy.
TEST(RSPCornerTriangles, ATriangleNamingAnEntryTwiceRecordsWhatTrianglesOneByOneDo) {
    using T = VE64::RSP::CornerTriangle;
    const std::vector<CornerTriangleScene::Run> runs = {
        {0,
         {T{{0, 1, 2}, {coordinates(1, 2), coordinates(3, 4), coordinates(5, 6)}},
          T{{1, 1, 3}, {coordinates(90, 91), coordinates(7, 8), coordinates(2, 3)}},
          T{{3, 4, 3}, {coordinates(-90, -91), coordinates(4, 5), coordinates(6, 7)}},
          T{{2, 0, 0}, {coordinates(3, 3), coordinates(80, -80), coordinates(1, 1)}}}},
    };
    CornerTriangleScene oneByOne, asRuns;
    oneByOne.draw(runs, false);
    asRuns.draw(runs, true);
    const CornerTriangleScene::Recorded expected = oneByOne.recorded();
    const CornerTriangleScene::Recorded actual = asRuns.recorded();
    ASSERT_EQ(expected.tileBounds.size(), 1u);
    EXPECT_EQ(expected.tileBounds[0], (std::array<int32_t, 4>{1, 1, 7, 8}));
    EXPECT_EQ(actual.faces, expected.faces);
    EXPECT_EQ(actual.coordinates, expected.coordinates);
    EXPECT_EQ(actual.worlds, expected.worlds);
    EXPECT_EQ(actual.entries, expected.entries);
    EXPECT_EQ(actual.used, expected.used);
    EXPECT_EQ(actual.tileBounds, expected.tileBounds);
    EXPECT_EQ(actual.color, expected.color);
}

// A texture coordinate that is not a number counts as 0 in the call's tile bounds,
// Runs whose triangles' screen bounds are taken two at a time record the bounds the
// triangles give one at a time, whatever each of a pair is: facing or not, with a corner
// past the reach or one that is not a number, inside the scissor or past it, and the
// last of a run of three on its own.
TEST(RSPCornerTriangles, TrianglesTakenInPairsWidenTheBoundsAsTrianglesOneByOneDo) {
    using T = VE64::RSP::CornerTriangle;
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float screens[5][2]; // entries 0-4
        std::vector<T> run;
        bool drawn;
    };
    const uint32_t c0 = coordinates(1, 2), c1 = coordinates(3, 4), c2 = coordinates(5, 6);
    const T t012{{0, 1, 2}, {c0, c1, c2}}, t021{{0, 2, 1}, {c0, c2, c1}}, t013{{0, 1, 3}, {c0, c1, c2}};
    const T t014{{0, 1, 4}, {c0, c1, c2}}, t234{{2, 3, 4}, {c0, c1, c2}};
    const Case cases[] = {
        {"both facing", {{10, 10}, {10, 30}, {30, 10}, {25.5f, 22.25f}, {40.75f, 50}}, {t012, t013}, true},
        {"a back face first", {{10, 10}, {10, 30}, {30, 10}, {25.5f, 22.25f}, {40.75f, 50}}, {t021, t013}, true},
        {"a back face second", {{10, 10}, {10, 30}, {30, 10}, {25.5f, 22.25f}, {40.75f, 50}}, {t013, t021}, true},
        {"a corner past the reach", {{10, 10}, {10, 30}, {30, 10}, {2.0e6f, 20}, {40.75f, 50}}, {t012, t013}, true},
        {"a corner that is not a number", {{10, 10}, {10, 30}, {30, 10}, {25, 22}, {NaN, 40}}, {t014, t012}, true},
        {"one past the scissor", {{10, 10}, {10, 30}, {150, 10}, {150, 30}, {170, 10}}, {t234, t013}, true},
        {"both past the scissor", {{10, 10}, {10, 30}, {150, 10}, {150, 30}, {170, 10}}, {t234, t234}, false},
        {"three, the last alone",
         {{10, 10}, {10, 30}, {30, 10}, {25.5f, 22.25f}, {40.75f, 50}},
         {t021, t012, t014},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerTriangleScene oneByOne, asRuns;
        for (CornerTriangleScene* scene : {&oneByOne, &asRuns}) {
            for (uint32_t e = 0; e < 5; e++) {
                float* p = &scene->data().posScreen[size_t(scene->rsp().vertexIndices[e]) * 4];
                p[0] = c.screens[e][0];
                p[1] = c.screens[e][1];
            }
        }
        oneByOne.draw({{CullBack, c.run}}, false);
        asRuns.draw({{CullBack, c.run}}, true);
        const CornerTriangleScene::Recorded expected = oneByOne.recorded();
        const CornerTriangleScene::Recorded actual = asRuns.recorded();
        EXPECT_EQ(expected.color[0] != VE64::FixedRect::NullLow, c.drawn);
        EXPECT_EQ(actual.color, expected.color);
        EXPECT_EQ(actual.depth, expected.depth);
        EXPECT_EQ(actual.scissor, expected.scissor);
        EXPECT_EQ(actual.triangles, expected.triangles);
        EXPECT_EQ(actual.tileBounds, expected.tileBounds);
    }
}

// wherever the other corners lie.
TEST(RSPCornerTriangles, ACoordinateThatIsNotANumberWidensTheTileToZero) {
    CornerTriangleScene scene;
    scene.draw(
        {{0, {VE64::RSP::CornerTriangle{{0, 1, 2}, {coordinates(5, 6), coordinates(7, 8), coordinates(9, 10)}}}}},
        true);
    scene.data().tcFloats[size_t(scene.rsp().vertexIndices[1]) * 2] = std::numeric_limits<float>::quiet_NaN();
    scene.rsp().drawIndexedTri(0, 1, 2);
    const CornerTriangleScene::Recorded r = scene.recorded();
    ASSERT_EQ(r.tileBounds.size(), 1u);
    EXPECT_EQ(r.tileBounds[0], (std::array<int32_t, 4>{0, 6, 9, 10}));
}

TEST_F(RSPVertexTest, TrianglesWindCullAndWidenTheBounds) {
    // 0, 1, 2 has a positive signed area on screen; 0, 2, 1 a negative one.
    load({{10, 10, 0}, {10, 20, 0}, {20, 10, 0}});
    struct Case {
        const char* name;
        uint32_t cull;
        uint32_t a, b, c;
        std::vector<uint32_t> faces; // appended, in order
        bool bounds;
    };
    const Case cases[] = {
        {"no culling", 0, 0, 2, 1, {0, 2, 1}, true},
        {"back culling, front-facing", CullBack, 0, 1, 2, {0, 1, 2}, true},
        {"back culling, back-facing", CullBack, 0, 2, 1, {0, 2, 1}, false},
        {"front culling turns a front-facing triangle away", CullFront, 0, 1, 2, {2, 1, 0}, false},
        {"front culling turns a back-facing triangle round", CullFront, 0, 2, 1, {1, 2, 0}, true},
        {"both culled", CullBoth, 0, 1, 2, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsp().clearGeometryMode(CullBoth);
        rsp().setGeometryMode(c.cull);
        pair().drawColorRect.reset();
        state.flush();
        const size_t faces = data().faceIndices.size();
        rsp().drawIndexedTri(c.a, c.b, c.c);
        EXPECT_EQ(std::vector<uint32_t>(data().faceIndices.begin() + faces, data().faceIndices.end()), c.faces);
        EXPECT_EQ(state.drawCall.triangleCount, c.faces.empty() ? 0u : 1u);
        EXPECT_EQ(pair().drawColorRect.isNull(), !c.bounds);
        if (c.bounds) {
            EXPECT_EQ(corners(pair().drawColorRect), (std::array<int32_t, 4>{40, 40, 80, 80}));
        }
    }

    // A corner whose screen x is not a number rounds to 0 on that axis, wherever the
    // other corners lie.
    rsp().clearGeometryMode(CullBoth);
    pair().drawColorRect.reset();
    data().posScreen[size_t(rsp().vertexIndices[1]) * 4] = std::numeric_limits<float>::quiet_NaN();
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(corners(pair().drawColorRect), (std::array<int32_t, 4>{0, 40, 80, 80}));

    // Fractional corners: the upper left truncates, the lower right rounds up; the
    // scissor clips; depth bounds follow the depth-update bit of the other mode.
    rsp().clearGeometryMode(CullBoth);
    pair().drawColorRect.reset();
    float4x4 m = rsp().modelMatrixStack[0];
    m[3][0] = -1.0f + 0.3f / 128;
    setModel(m);
    load({{10, 10, 0}, {300, 10, 0}, {10, 20, 0}});
    rdp().setScissor(0, 0, 0, 200 * 4, 240 * 4);
    rsp().setOtherModeL(1, 5, 0x20);
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(corners(pair().drawColorRect), (std::array<int32_t, 4>{41, 40, 800, 80}));
    EXPECT_EQ(corners(pair().drawDepthRect), (std::array<int32_t, 4>{41, 40, 800, 80}));
    EXPECT_EQ(corners(pair().scissorRect), (std::array<int32_t, 4>{0, 0, 1280, 960}));
}

// A triangle's screen rectangle from corners given directly: the least value on each
// axis times four and truncated, the greatest rounded up to a whole pixel, whichever
// corner holds them, each axis from its own values; a corner past the reach takes the
// saturating way and the scissor cuts it.
TEST_F(RSPVertexTest, TriangleScreenRectanglesTakeEachAxisExtremes) {
    struct Case {
        const char* name;
        float corners[3][2];
        std::array<int32_t, 4> rect;
    };
    const Case cases[] = {
        {"extremes spread over the corners", {{10.25f, 20.5f}, {30.75f, 5.0f}, {15.0f, 40.0f}}, {41, 20, 124, 160}},
        {"least last, greatest first", {{100.5f, 90.0f}, {50.0f, 60.25f}, {20.125f, 10.75f}}, {80, 43, 404, 360}},
        {"whole-pixel greatest values", {{8.0f, 12.0f}, {2.5f, 3.0f}, {6.0f, 7.75f}}, {10, 12, 32, 48}},
        {"x past the reach", {{2.0e6f, 5.5f}, {10.0f, 7.0f}, {12.5f, 9.25f}}, {40, 22, 1280, 40}},
        {"y past the reach below", {{3.5f, -2.0e6f}, {9.0f, 4.0f}, {6.25f, 8.5f}}, {14, 0, 36, 36}},
    };
    rsp().clearGeometryMode(CullBoth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        for (uint32_t k = 0; k < 3; k++) {
            float* p = &data().posScreen[size_t(rsp().vertexIndices[k]) * 4];
            p[0] = c.corners[k][0];
            p[1] = c.corners[k][1];
        }
        pair().drawColorRect.reset();
        rsp().drawIndexedTri(0, 1, 2);
        EXPECT_EQ(corners(pair().drawColorRect), c.rect);
    }
}

TEST_F(RSPVertexTest, DepthAndWBranches) {
    constexpr uint32_t Target = 0x9000;
    VE64::DisplayList list[2] = {};
    load({{0, 0, 0}});
    struct Case {
        const char* name;
        bool forced;
        bool depthTest;
        uint32_t index, threshold;
        bool jumps;
    };
    // The vertex lies at screen depth 0.5 (512 x 65536 after the x 1024) and w 1.
    const Case cases[] = {
        {"depth not below", false, true, 0, 512u * 65536, false},
        {"depth below", false, true, 0, 513u * 65536, true},
        {"w not below", false, false, 0, 1, false},
        {"w below", false, false, 0, 2, true},
        {"unloaded entry", false, true, 7, 0xFFFFFFFF, false},
        {"entry past the buffer", false, true, 300, 0xFFFFFFFF, false},
        {"forced", true, true, 0, 0, true},
        {"forced on an unloaded entry", true, false, 7, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enhancementConfig.forceBranch = c.forced;
        VE64::DisplayList* dl = &list[0];
        if (c.depthTest) {
            rsp().branchZ(Target, c.index, c.threshold, &dl);
        } else {
            rsp().branchW(Target, c.index, c.threshold, &dl);
        }
        const auto* expected = c.jumps ? reinterpret_cast<VE64::DisplayList*>(rdram() + Target) - 1 : &list[0];
        EXPECT_EQ(dl, expected);
    }
    // The extended command forces it too.
    enhancementConfig.forceBranch = false;
    rsp().forceBranch(true);
    VE64::DisplayList* dl = &list[0];
    rsp().branchZ(Target, 0, 0, &dl);
    EXPECT_EQ(dl, reinterpret_cast<VE64::DisplayList*>(rdram() + Target) - 1);
}

TEST_F(RSPVertexTest, VertexTestZDrawsDegenerateTriangles) {
    load({{0, 0, 0}, {1, 1, 1}});
    rsp().vertexTestZ(1);
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(state.drawCall.vertexTestZ, 1u);
    EXPECT_EQ(state.drawCall.testZIndex, 1u);
    EXPECT_EQ(rsp().extended.vertexTestZ, 0u);
    EXPECT_TRUE(state.drawStatus.isChanged(VE64::DrawAttribute::Extended));
    rsp().endVertexTestZ();
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(state.drawCall.vertexTestZ, 2u);
}

// Requests naming records or entries that do not exist change nothing.
TEST_F(RSPVertexTest, OutOfRangeRequestsAreIgnored) {
    const int16_t up[3] = {0, 127, 0};
    writeLight(LightAddress, 255, 255, 255, up);
    rsp().setLightCount(2);
    rsp().lightsChanged = false;
    rsp().setLightCount(9);
    rsp().setLight(8, LightAddress);
    rsp().setLightColor(8, 0xFFFFFFFF);
    EXPECT_EQ(rsp().lightCount, 2);
    EXPECT_FALSE(rsp().lightsChanged);

    load({{0, 0, 0}, {64, 0, 0}, {0, 64, 0}});
    const uint32_t vertices = vertexCount();
    rsp().setVertex(VertexAddress, 2, 255);
    rsp().setVertex(VertexAddress, 1, 256);
    state.setExtendedRDRAM(true);
    rsp().setVertex(0x80000000u | (VE64::RDRAMSize - 16), 2, 0);
    EXPECT_EQ(vertexCount(), vertices);

    rsp().drawIndexedTri(0, 1, 5);
    rsp().drawIndexedTri(0, 1, 256);
    rsp().drawIndexedTri(0, 1, vertices, true);
    rsp().modifyVertex(9, 0x10, 0);
    rsp().modifyVertex(256, 0x10, 0);
    rsp().vertexTestZ(9);
    EXPECT_TRUE(data().faceIndices.empty());
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    EXPECT_EQ(vertexCount(), vertices);
    EXPECT_TRUE(data().modifyPosUints.empty());

    // A new task forgets what was loaded.
    rsp().reset();
    rsp().cullBothMask = CullBoth;
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_TRUE(data().faceIndices.empty());
}

TEST_F(RSPVertexTest, ModeStacksAndSetters) {
    rsp().setOtherMode(0x00100000, 0x00000030);
    EXPECT_EQ(rdp().otherMode.H, 0x00100000u);
    rsp().setOtherModeH(2, 20, 0x00200000);
    EXPECT_EQ(rdp().otherMode.H, 0x00200000u);
    // The data is not masked.
    rsp().setOtherModeL(1, 4, 0x00000100);
    EXPECT_EQ(rdp().otherMode.L, 0x00000120u);
    rsp().setOtherModeL(32, 0, 7);
    EXPECT_EQ(rdp().otherMode.L, 7u);
    rsp().pushOtherMode();
    rsp().setOtherMode(1, 2);
    rsp().popOtherMode();
    EXPECT_EQ(rdp().otherMode.L, 7u);
    EXPECT_EQ(rdp().otherMode.H, 0x00200000u);

    state.drawStatus.reset();
    rsp().modifyGeometryMode(~0u, 0);
    EXPECT_FALSE(state.drawStatus.isChanged(VE64::DrawAttribute::GeometryMode));
    rsp().modifyGeometryMode(0, Fog);
    EXPECT_EQ(rsp().geometryMode(), Fog);
    EXPECT_TRUE(state.drawStatus.isChanged(VE64::DrawAttribute::GeometryMode));
    for (int i = 0; i < 20; i++) {
        rsp().pushGeometryMode();
    }
    EXPECT_EQ(rsp().geometryModeStackSize, 16);
    rsp().setGeometryMode(Lighting);
    for (int i = 0; i < 20; i++) {
        rsp().popGeometryMode();
    }
    EXPECT_EQ(rsp().geometryModeStackSize, 1);
    EXPECT_EQ(rsp().geometryMode(), Fog);

    rsp().setTexture(3, 1, 1, 0x8000, 0x4000);
    EXPECT_EQ(rsp().texture.levels, 2u);
    rsp().setObjRenderMode(5);
    EXPECT_TRUE(state.drawStatus.isChanged(VE64::DrawAttribute::ObjRenderMode));
    rsp().setSegment(3, 0x00200000);
    rsp().setTextureImage(0, 2, 32, 0x03000010);
    EXPECT_EQ(rdp().texture.address, 0x00200010u);
    rsp().setDepthImage(0x03000100);
    EXPECT_EQ(rdp().depthImageAddress, 0x00200100u);
}

} // namespace

} // namespace rsp_vertices_test
