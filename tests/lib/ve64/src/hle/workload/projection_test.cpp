#include "hle/ve64_projection.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// A light as the vertex path records it: colour bytes over 255, raw signed direction.
interop::RSPLight light(uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t kc = 0) {
    interop::RSPLight l;
    l.col = hlslpp::float3(r / 255.0f, g / 255.0f, b / 255.0f);
    l.colc = l.col;
    l.posDir = hlslpp::float3(x, y, z);
    l.kc = kc;
    return l;
}

void expectFloat3(const hlslpp::float3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(float(v.x), x);
    EXPECT_FLOAT_EQ(float(v.y), y);
    EXPECT_FLOAT_EQ(float(v.z), z);
}

// Two lights of one direction merge; the sun takes their weight-averaged colour.
TEST(LightManager, MergesEqualDirections) {
    VE64::LightManager lights;
    lights.processLight(light(255, 0, 0, 0, 127, 0), true);
    lights.processLight(light(0, 0, 255, 0, 127, 0), true);
    ASSERT_EQ(lights.directionals.size(), 1u);
    EXPECT_FLOAT_EQ(lights.directionals[0].weight, 2.0f);
    expectFloat3(lights.directionals[0].color, 1.0f, 0.0f, 1.0f);
    const interop::PointLight sun = lights.estimatedSunLight(1.0f, 100.0f);
    expectFloat3(sun.diffuseColor, 0.5f, 0.0f, 0.5f);
    expectFloat3(sun.position, 0.0f, 100.0f, 0.0f);
    expectFloat3(sun.specularColor, 0.25f, 0.0f, 0.25f);
    EXPECT_FLOAT_EQ(sun.pointRadius, 1.0f);
    EXPECT_EQ(sun.groupBits, 1u);
}

// Without lights, or with only a light pointing nowhere, the default sun is used; its
// position always stays finite.
TEST(LightManager, DefaultSun) {
    const float length = std::sqrt(0.5f * 0.5f + 1.0f);
    VE64::LightManager none;
    VE64::LightManager zero;
    zero.processDirLight(light(255, 255, 255, 0, 0, 0));
    for (const VE64::LightManager* lights : {&none, &zero}) {
        SCOPED_TRACE(lights == &none ? "none" : "zero direction");
        const interop::PointLight sun = lights->estimatedSunLight(2.0f, 10.0f);
        expectFloat3(sun.position, 0.5f / length * 10.0f, 1.0f / length * 10.0f, 0.0f);
        EXPECT_TRUE(std::isfinite(float(sun.position.x)));
    }
    const interop::PointLight sun = none.estimatedSunLight(2.0f, 10.0f);
    expectFloat3(sun.direction, 0.5f, 1.0f, 0.0f);
    expectFloat3(sun.diffuseColor, 1.6f, 1.4f, 1.2f);
}

// Point lights are skipped only when asked; ambient lights sum apart.
TEST(LightManager, PointAndAmbientLights) {
    VE64::LightManager lights;
    lights.processLight(light(255, 255, 255, 1, 2, 3, 5), true);
    EXPECT_TRUE(lights.directionals.empty());
    lights.processLight(light(255, 255, 255, 1, 2, 3, 5), false);
    EXPECT_EQ(lights.directionals.size(), 1u);
    lights.processAmbientLight(light(51, 102, 255, 0, 0, 0));
    lights.processAmbientLight(light(51, 0, 0, 0, 0, 0));
    EXPECT_EQ(lights.ambientCount, 2u);
    expectFloat3(lights.ambientSum, 0.4f, 0.4f, 1.0f);
    lights.reset();
    EXPECT_TRUE(lights.directionals.empty());
    EXPECT_EQ(lights.ambientCount, 0u);
}

// A call filed from its draw call takes a reused slot whole: the draw call, and the
// rest of the record at its defaults, not what the slot held before.
TEST(Projection, GameCallOfADrawCallStartsItsSlotAfresh) {
    VE64::Projection projection;
    VE64::GameCall earlier;
    earlier.callDesc.triangleCount = 3;
    earlier.shaderDesc.flags = 9;
    earlier.rawVertexStart = 10;
    earlier.faceIndicesStart = 20;
    earlier.highlightColor = 0xFF00FF00;
    earlier.interpolationEnabled = true;
    projection.addGameCall(earlier);
    projection.reset();
    VE64::DrawCall desc;
    desc.triangleCount = 7;
    desc.scissorRect = VE64::FixedRect(4, 4, 16, 12);
    projection.addGameCallOf(desc);
    ASSERT_EQ(projection.gameCallCount, 1u);
    const VE64::GameCall& call = projection.gameCalls[0];
    EXPECT_EQ(call.callDesc.triangleCount, 7u);
    EXPECT_EQ(call.callDesc.scissorRect, VE64::FixedRect(4, 4, 16, 12));
    EXPECT_EQ(call.shaderDesc.flags, 0u);
    EXPECT_EQ(call.rawVertexStart, 0u);
    EXPECT_EQ(call.faceIndicesStart, 0u);
    EXPECT_EQ(call.highlightColor, 0u);
    EXPECT_FALSE(call.interpolationEnabled);
    EXPECT_EQ(projection.scissorRect, VE64::FixedRect(4, 4, 16, 12));
}

// A reused projection overwrites its old entries without reallocating, and its scissor
// is the union of its calls' scissors.
TEST(Projection, ReuseAndScissor) {
    VE64::Projection projection;
    VE64::GameCall call;
    for (int i = 0; i < 10; i++) {
        projection.addGameCall(call);
    }
    const VE64::GameCall* storage = projection.gameCalls.data();
    projection.reset();
    EXPECT_EQ(projection.gameCallCount, 0u);
    call.callDesc.scissorRect = VE64::FixedRect(0, 0, 8, 8);
    projection.addGameCall(call);
    call.callDesc.scissorRect = VE64::FixedRect(4, 4, 16, 12);
    projection.addGameCall(call);
    EXPECT_EQ(projection.gameCalls.data(), storage);
    EXPECT_EQ(projection.gameCallCount, 2u);
    EXPECT_EQ(projection.scissorRect, VE64::FixedRect(0, 0, 16, 12));
    for (uint32_t type : {0u, 3u, 4u}) {
        projection.type = VE64::Projection::Type(type);
        EXPECT_FALSE(projection.usesViewport()) << type;
    }
    projection.type = VE64::Projection::Perspective;
    EXPECT_TRUE(projection.usesViewport());
    EXPECT_STREQ(VE64::Projection::typeName(7), "Unknown");
}

} // namespace
