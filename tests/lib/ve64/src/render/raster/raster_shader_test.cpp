/*
 * Checks how a shader description becomes a graphics pipeline, on a fake device that keeps the
 * pipeline description, constants and shader bytes it receives. The build helper makes one
 * RasterShader, and the tests read the captured data back from the fake pipeline. On the Metal
 * path the description's words travel as function constants, while on the SPIR-V path they are
 * folded into the modules before the device sees them. Other tests cover both ways a build can
 * fail, the sample patterns, and the exact shader text generated for a description.
 */
#include "render/ve64_raster_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.hpp>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_embedded_shaders.h"
#include "test_support/fake_render_device.h"

namespace {

using ruzid::RenderBlend;
using ruzid::RenderComparisonFunction;
using ruzid::RenderCullMode;
using ruzid::RenderShaderFormat;
using test_support::FakeRenderDevice;
using test_support::FakeRenderPipeline;

// Other-mode words by field.
constexpr uint32_t cycleType(uint32_t type) { return type << 20; }
// The depth, coverage and force-blend values are bits of the omL word; the cycle type goes in omH.
constexpr uint32_t ZCmp = 1u << 4;
constexpr uint32_t ZUpd = 1u << 5;
constexpr uint32_t CvgAdd = 1u << 8;
// Both bits of a two-bit field, 0xC00 in all. Decal is the value 3, so a single one of these bits
// would select another depth mode.
constexpr uint32_t DecalDepth = 3u << 10;
constexpr uint32_t ForceBlend = 1u << 14;
// Selectors of the first blender cycle, two bits each. blender1(1, 3, 0, 3) is 0x4C0C0000.
constexpr uint32_t blender1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return p << 30 | a << 26 | m << 22 | b << 18;
}
// The second cycle's selectors sit two bits below those of the first, so both can be combined in
// one word. blender2(1, 3, 0, 3) is 0x13030000.
constexpr uint32_t blender2(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return p << 28 | a << 24 | m << 20 | b << 16;
}
// Render flags.
constexpr uint32_t NoNearClip = 1u << 1;
// Bits of the description's flags word, not of the other-mode words above.
constexpr uint32_t Culling = 1u << 2;
constexpr uint32_t NonFlat = 1u << 3;
constexpr uint32_t HDR = 1u << 29;

const FakeRenderPipeline& fakeOf(const VE64::RasterShader& shader) {
    return dynamic_cast<const FakeRenderPipeline&>(*shader.pipeline);
}

// The shader owns the pipeline. The pointer beside it is the same object seen as its fake type,
// and it is valid only as long as the shader is.
struct Built {
    std::unique_ptr<VE64::RasterShader> shader;
    const FakeRenderPipeline* pipeline = nullptr;
};

class RasterShaderTest : public ::testing::Test {
protected:
    // Makes one shader on the fake device. The pointer to the pipeline is null when the shader has
    // none, so tests check it before they look inside.
    Built build(const VE64::ShaderDescription& description, RenderShaderFormat format, uint32_t sampleCount = 1) {
        ruzid::RenderMultisampling multisampling;
        multisampling.sampleCount = sampleCount;
        const VE64::OptimizerCacheSPIRV* cache = nullptr;
        if (format == RenderShaderFormat::SPIRV) {
            // Reading the SPIR-V modules is needed for that format alone, so it waits for the
            // first test that asks and is then kept for the suite. Metal builds pass a null cache.
            if (spirv == nullptr) {
                spirv = std::make_unique<VE64::OptimizerCacheSPIRV>();
                EXPECT_TRUE(spirv->initialize());
            }
            cache = spirv.get();
        }
        Built built;
        built.shader =
            std::make_unique<VE64::RasterShader>(&device, description, layout.get(), format, multisampling, cache);
        built.pipeline = dynamic_cast<const FakeRenderPipeline*>(built.shader->pipeline.get());
        return built;
    }

    FakeRenderDevice device;
    // Created from the device in its initialiser, so it must stay declared after it.
    std::unique_ptr<ruzid::RenderPipelineLayout> layout = device.createPipelineLayout({});
    static inline std::unique_ptr<VE64::OptimizerCacheSPIRV> spirv;
};

// Each case gives the words of one draw and the state they must produce. Its expectations are
// spelled out in full, so a word that affects a state it should leave alone also fails.
TEST_F(RasterShaderTest, PipelineStateFollowsTheDrawWords) {
    struct Case {
        const char* name;
        VE64::ShaderDescription description;
        bool depthEnabled;
        RenderComparisonFunction depthFunction;
        bool depthWrite;
        RenderCullMode cull;
        bool framebufferBlend;
        bool coverageAdd;
        bool depthClip;
        ruzid::RenderFormat format;
    };
    using F = ruzid::RenderFormat;
    // Asks for depth compare, depth update and a read of the framebuffer at once, so the
    // copy-cycle cases show that all of them are ignored. Coverage add is left out because copy
    // cycle does honour it.
    const uint32_t everything = ZCmp | ZUpd | blender1(1, 0, 0, 0) | ForceBlend;
    // In the blender cases, 1 for P or M selects the framebuffer colour. blender1(1, 3, 0, 3)
    // reads it through P in one cycle. With force-blend, A = 3 gives P a weight of zero and M = 0
    // is not the framebuffer, so blending stays off. In two cycles the first is judged by that
    // stricter rule even without the force-blend bit.
    const Case cases[] = {
        {"copy cycle ignores depth, culling and blender",
         {0, 0, everything | CvgAdd, cycleType(2), Culling | NoNearClip | HDR},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         false,
         true,
         false,
         F::R16G16B16A16_UNORM},
        {"copy cycle without the flags",
         {0, 0, everything, cycleType(2), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"compare only",
         {0, 0, ZCmp, cycleType(0), 0},
         true,
         RenderComparisonFunction::LESS,
         false,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"decal depth turns compare off",
         {0, 0, ZCmp | DecalDepth, cycleType(0), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"decal depth with update tests always",
         {0, 0, ZCmp | ZUpd | DecalDepth, cycleType(0), 0},
         true,
         RenderComparisonFunction::ALWAYS,
         true,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"culling flag",
         {0, 0, 0, cycleType(1), Culling},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::FRONT,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"one cycle reads the framebuffer colour",
         {0, 0, blender1(1, 3, 0, 3), cycleType(0), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         true,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"force-blend with a zero weight reads nothing",
         {0, 0, blender1(1, 3, 0, 3) | ForceBlend, cycleType(0), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"force-blend reads through M",
         {0, 0, blender1(0, 0, 1, 0) | ForceBlend, cycleType(0), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         true,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"two cycles read in the second",
         {0, 0, blender2(1, 3, 0, 3), cycleType(1), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         true,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"two cycles test the first as with force-blend",
         {0, 0, blender1(1, 3, 0, 3), cycleType(1), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
        {"fill mode never reads",
         {0, 0, blender1(1, 0, 1, 0), cycleType(3), 0},
         false,
         RenderComparisonFunction::ALWAYS,
         false,
         RenderCullMode::NONE,
         false,
         false,
         true,
         F::R8G8B8A8_UNORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state does not depend on the shader format, and Metal needs no SPIR-V cache.
        const Built built = build(c.description, RenderShaderFormat::METAL);
        ASSERT_NE(built.pipeline, nullptr);
        const ruzid::RenderGraphicsPipelineDesc& desc = built.pipeline->graphicsDesc;
        EXPECT_EQ(desc.depthEnabled, c.depthEnabled);
        // With decal depth, compare alone switches the test off. When update is set the depth unit
        // must stay on for the write to happen, so the function becomes ALWAYS.
        EXPECT_EQ(desc.depthFunction, c.depthFunction);
        EXPECT_EQ(desc.depthWriteEnabled, c.depthWrite);
        EXPECT_EQ(desc.cullMode, c.cull);
        EXPECT_EQ(desc.depthClipEnabled, c.depthClip);
        // The HDR flag selects the 16-bit target format. This must match the render target that
        // the pipeline draws to.
        EXPECT_EQ(desc.renderTargetFormat[0], c.format);
        EXPECT_EQ(desc.depthTargetFormat, ruzid::RenderFormat::D32_FLOAT);
        EXPECT_EQ(desc.frontFace, ruzid::RenderFrontFace::CLOCKWISE);
        const ruzid::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        // Framebuffer blending and coverage add share one blend unit, so either of them turns it
        // on.
        EXPECT_EQ(blend.blendEnabled, c.framebufferBlend || c.coverageAdd);
        // The weights come from the alpha of the shader's second output, so the first output's
        // alpha stays free for coverage. When only coverage add is on, ONE and ZERO make the
        // colour a plain overwrite.
        EXPECT_EQ(blend.srcBlend, c.framebufferBlend ? RenderBlend::SRC1_ALPHA : RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlend, c.framebufferBlend ? RenderBlend::INV_SRC1_ALPHA : RenderBlend::ZERO);
        EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ONE);
        // Coverage accumulates in the target's alpha: ONE and ONE add the new value to the old,
        // while ZERO replaces it.
        EXPECT_EQ(blend.dstBlendAlpha, c.coverageAdd ? RenderBlend::ONE : RenderBlend::ZERO);
        EXPECT_EQ(blend.blendOp, ruzid::RenderBlendOperation::ADD);
        EXPECT_EQ(blend.blendOpAlpha, ruzid::RenderBlendOperation::ADD);
        // One slot and one element each for position, texture coordinate and colour.
        EXPECT_EQ(desc.inputSlotsCount, 3u);
        EXPECT_EQ(desc.inputElementsCount, 3u);
    }
}

TEST_F(RasterShaderTest, MetalPassesTheWordsAsFunctionConstantsInOrder) {
    // Five different values, so two words that change places are noticed.
    const Built built = build({11, 22, 33, 44, 55}, RenderShaderFormat::METAL);
    ASSERT_NE(built.pipeline, nullptr);
    const std::vector<ruzid::RenderSpecConstant>& constants = built.pipeline->specConstants;
    ASSERT_EQ(constants.size(), 5u);
    // Pairs of constant index and value. The description holds ccL, ccH, omL, omH, flags, but the
    // constants begin with omL and omH: 33 and 44 come first, then 11 and 22, then the flags.
    const uint32_t expected[5][2] = {{0, 33}, {1, 44}, {2, 11}, {3, 22}, {4, 55}};
    for (uint32_t i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(constants[i].index, expected[i][0]);
        EXPECT_EQ(constants[i].value, expected[i][1]);
    }
}

// Bit 3 of the flags selects the variant without a flat colour, in both stages. More than one
// sample changes the pixel shader alone, so the vertex names repeat between the sample counts.
TEST_F(RasterShaderTest, FlagBitThreeAndSampleCountPickTheShaderVariants) {
    struct Case {
        uint32_t flags;
        uint32_t sampleCount;
        const char* vertex;
        const char* pixel;
    };
    const Case cases[] = {
        {0, 1, "RasterVSSpecConstantFlat", "RasterPSSpecConstantFlat"},
        {NonFlat, 1, "RasterVSSpecConstant", "RasterPSSpecConstant"},
        {0, 4, "RasterVSSpecConstantFlat", "RasterPSSpecConstantFlatMS"},
        {NonFlat, 4, "RasterVSSpecConstant", "RasterPSSpecConstantMS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        const Built built = build({0, 0, 0, 0, c.flags}, RenderShaderFormat::METAL, c.sampleCount);
        ASSERT_NE(built.pipeline, nullptr);
        const VE64::EmbeddedShader* vertex = VE64::findEmbeddedShader(c.vertex);
        const VE64::EmbeddedShader* pixel = VE64::findEmbeddedShader(c.pixel);
        const auto& copies = built.pipeline->shaderCopies;
        // Copy 0 is the vertex shader and copy 2 the pixel shader. Comparing the bytes with the
        // embedded shader proves which variant was used, since every variant has the same entry
        // point name.
        EXPECT_EQ(copies[0].bytes, std::vector<uint8_t>(vertex->msl, vertex->msl + vertex->mslSize));
        EXPECT_EQ(copies[0].entryPoint, "VSMain");
        EXPECT_EQ(copies[2].bytes, std::vector<uint8_t>(pixel->msl, pixel->msl + pixel->mslSize));
        EXPECT_EQ(copies[2].entryPoint, "PSMain");
        EXPECT_EQ(built.pipeline->graphicsDesc.multisampling.sampleCount, c.sampleCount);
    }
}

// The specialisation constants a module still leaves open, and the lengths of its arrays.
struct ModuleFacts {
    // Stays false when the bytes are not a readable module. The counts then mean nothing, so it
    // has to be checked first.
    bool parsed = false;
    uint32_t specConstants = 0;
    // Zero stands for an array whose length is not a plain constant, for example one still left to
    // specialisation.
    std::vector<uint32_t> arrayLengths;
};
// Reads a module's instructions and collects the facts; a module that does not parse returns at
// once with parsed false.
ModuleFacts factsOf(const std::vector<uint8_t>& bytes) {
    respv::Shader shader(bytes.data(), bytes.size());
    ModuleFacts facts;
    facts.parsed = shader.parsed();
    if (!facts.parsed) {
        return facts;
    }
    for (const respv::Instruction& instruction : shader.instructions) {
        const uint32_t* words = shader.data + instruction.wordIndex;
        // The first word of a SPIR-V instruction holds the opcode in its low 16 bits and the word
        // count above them.
        const uint32_t op = words[0] & 0xFFFFu;
        if (op == spv::OpSpecConstantTrue || op == spv::OpSpecConstantFalse || op == spv::OpSpecConstant) {
            facts.specConstants++;
        }
        if (op == spv::OpTypeArray) {
            // Word 3 of an array type is the id of its length, not the length. The id leads
            // through the results table to the instruction that defines it, and word 3 of an
            // OpConstant is the value.
            const uint32_t* length =
                shader.data + shader.instructions[shader.results[words[3]].instructionIndex].wordIndex;
            facts.arrayLengths.push_back((length[0] & 0xFFFFu) == spv::OpConstant ? length[3] : 0);
        }
    }
    return facts;
}

// Uses a different value in each word and then inspects the modules the device was given, because
// on this path nothing is left for the device to specialise.
TEST_F(RasterShaderTest, SpirvFoldsTheWordsAndTheTextureArrayLengthIntoTheModules) {
    const VE64::ShaderDescription description{0x11u, 0x22u, ZCmp, cycleType(1), NonFlat};
    const Built built = build(description, RenderShaderFormat::SPIRV);
    ASSERT_NE(built.pipeline, nullptr);
    // The values are already inside the module, so none are passed beside it.
    EXPECT_TRUE(built.pipeline->specConstants.empty());
    const auto& pixel = built.pipeline->shaderCopies[2];
    EXPECT_EQ(pixel.format, RenderShaderFormat::SPIRV);
    EXPECT_EQ(pixel.entryPoint, "PSMain");
    const VE64::EmbeddedShader* generic = VE64::findEmbeddedShader("RasterPSSpecConstant");
    // Equal bytes would mean that the embedded module went to the device without being
    // specialised.
    EXPECT_NE(pixel.bytes, std::vector<uint8_t>(generic->spirv, generic->spirv + generic->spirvSize));
    // Every constant is folded, the texture arrays' length included.
    const uint32_t length = VE64::textureArrayLayout(device.getCapabilities()).length;
    // Stages 0 and 2 are the vertex and pixel modules. The texture array length is looked for in
    // the pixel module alone.
    for (const size_t stage : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(stage);
        const ModuleFacts facts = factsOf(built.pipeline->shaderCopies[stage].bytes);
        ASSERT_TRUE(facts.parsed);
        EXPECT_EQ(facts.specConstants, 0u);
        if (stage == 2) {
            // Searches among all lengths because the module may declare other arrays too. An
            // unfolded length was recorded as 0 and would not match.
            EXPECT_NE(std::find(facts.arrayLengths.begin(), facts.arrayLengths.end(), length),
                      facts.arrayLengths.end());
        }
    }
    EXPECT_TRUE(built.shader->usable());
}

TEST_F(RasterShaderTest, AFailedSpecialisationLeavesNoPipeline) {
    // A reader that never parsed stands for modules the specialiser cannot use.
    VE64::OptimizerCacheSPIRV unread;
    // The pointer is not null, so the failure comes from the specialisation and not from a missing
    // cache.
    const VE64::RasterShader shader(&device, {}, layout.get(), RenderShaderFormat::SPIRV, {}, &unread);
    EXPECT_EQ(shader.pipeline, nullptr);
    EXPECT_FALSE(shader.usable());
    // The device must not be asked at all: the failure is found before any pipeline is requested.
    EXPECT_TRUE(device.log.matching("device.createGraphicsPipeline").empty());
}

// Unlike a failed specialisation, a refusal by the device leaves a pipeline object behind. Callers
// therefore have to ask usable() and not test the pointer.
TEST_F(RasterShaderTest, ADeviceFailureIsKeptButNotUsable) {
    // Creations are counted from one, so the first pipeline of this test fails.
    device.failPipeline = 1;
    const Built built = build({}, RenderShaderFormat::METAL);
    ASSERT_NE(built.pipeline, nullptr);
    EXPECT_FALSE(built.shader->usable());
}

// Covers the sample counts with a table of positions, one without, and a device that does not
// support custom positions.
TEST(RasterShaderPattern, SamplePatterns) {
    using L = ruzid::RenderMultisamplingLocation;
    struct Case {
        uint32_t count;
        bool supported;
        uint32_t expectedCount;
        bool enabled;
        std::vector<L> locations;
    };
    // Without support, a request for 8 samples falls back to 1 with custom locations off. A count
    // of 3 is kept and enabled although it has no table, so its locations stay at their defaults.
    const Case cases[] = {
        {8, false, 1, false, {}},
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        {3, true, 3, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.supported ? " supported" : " unsupported"));
        const ruzid::RenderMultisampling m = VE64::RasterShader::generateMultisamplingPattern(c.count, c.supported);
        EXPECT_EQ(m.sampleCount, c.expectedCount);
        EXPECT_EQ(m.sampleLocationsEnabled, c.enabled);
        // Runs over every slot, not just the first count, so positions left in the unused ones are
        // caught as well.
        for (uint32_t i = 0; i < ruzid::RenderMultisampling::MaxLocations; i++) {
            const L expected = i < c.locations.size() ? c.locations[i] : L{};
            EXPECT_EQ(m.sampleLocations[i].x, expected.x) << i;
            EXPECT_EQ(m.sampleLocations[i].y, expected.y) << i;
        }
    }
}

// Compares the generated source character for character, spacing included. Any change to the
// generator's text has to be repeated here.
TEST(RasterShaderText, GoldenTexts) {
    // The description {1, 2, 3, 4, flags} appears here as ccL = 1, ccH = 2, omL = 3 and omH = 4.
    // The text stops just before the value of the flags, which each case adds.
    const std::string head =
        "uint select_uint(bool condition, uint a, uint b) { return condition ? a : b; }"
        "int select_int(bool condition, int a, int b) { return condition ? a : b; }"
        "typedef uint RenderFlags;"
        "struct RenderParams { uint ccL; uint ccH; uint omL; uint omH; RenderFlags flags; };"
        "RenderParams getRenderParams() {RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = ";
    // Ends inside the parameter list, so that a case can either add the flat colour output or
    // close the list.
    const std::string vertexStart =
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0";
    const std::string vertexEnd =
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    const std::string pixelStart =
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
        "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
        "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    // Closes the parameter list and opens the body; what a case puts before it is an input, and
    // what it puts after is a statement.
    const std::string pixelOutputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    const std::string pixelEnd =
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
        "pixelAlpha = resultAlpha;}";
    struct Case {
        uint32_t flags;
        std::string vertex;
        std::string pixel;
    };
    // With flags 0 the flat colour is passed between the stages as COLOR1, without interpolation.
    // With 8 that link is gone: the vertex shader writes the flat colour to a local variable, and
    // the pixel shader takes the smooth colour in its place.
    const Case cases[] = {
        {0, head + "0;; return rp; }" + vertexStart + ", out float4 oFlatColor : COLOR1) {" + vertexEnd,
         head + "0;; return rp; }" + pixelStart + ", nointerpolation in float4 vertexFlatColor : COLOR1" +
             pixelOutputs + pixelEnd},
        {8, head + "8;; return rp; }" + vertexStart + ") { float4 oFlatColor;" + vertexEnd,
         head + "8;; return rp; }" + pixelStart + pixelOutputs + "float4 vertexFlatColor = vertexSmoothColor;" +
             pixelEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The vertex text comes first in the pair. Both are strings, so swapping the names would
        // still compile.
        const auto [vertex, pixel] = VE64::RasterShader::generateShaderText({1, 2, 3, 4, c.flags});
        EXPECT_EQ(vertex, c.vertex);
        EXPECT_EQ(pixel, c.pixel);
    }
}

} // namespace
