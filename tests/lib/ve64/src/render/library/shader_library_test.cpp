/*
 * Builds the shader library on a fake device that records what it is asked to create, then
 * compares each pipeline, layout, sampler and shader blob with tables of expected values. Two
 * tables list the entries of the common and the multisampling setup, and one checking function
 * walks a table row against the library through a member pointer. The remaining tests cover what a
 * table cannot say: which samplers are baked in, which variants a sample count selects, what a
 * rebuild releases and how a failed pipeline is reported. Object lifetimes are read from the
 * device's log, where creations and destructions appear as text lines.
 */
#include "render/ve64_shader_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "render/ve64_embedded_shaders.h"
#include "test_support/fake_render_device.h"

namespace {

using Range = ruzid::RenderDescriptorRangeType;
using Entry = VE64::ShaderLibraryEntry VE64::ShaderLibrary::*;
using test_support::FakeRenderPipeline;
using test_support::FakeRenderPipelineLayout;
using test_support::FakeRenderShader;

// Gives null both for an entry that holds no pipeline and for an object of another type, so
// callers check the result before they look inside.
const FakeRenderPipeline* pipelineOf(const VE64::ShaderLibraryEntry& entry) {
    return dynamic_cast<const FakeRenderPipeline*>(entry.pipeline.get());
}
const FakeRenderPipelineLayout* layoutOf(const VE64::ShaderLibraryEntry& entry) {
    return dynamic_cast<const FakeRenderPipelineLayout*>(entry.pipelineLayout.get());
}

// Writable kinds are the read-only letter followed by W, which keeps the expected strings in the
// tables short.
const char* kindName(Range kind) {
    switch (kind) {
    case Range::CONSTANT_BUFFER:
        return "C";
    case Range::FORMATTED_BUFFER:
        return "F";
    case Range::READ_WRITE_FORMATTED_BUFFER:
        return "FW";
    case Range::TEXTURE:
        return "T";
    case Range::READ_WRITE_TEXTURE:
        return "TW";
    case Range::SAMPLER:
        return "S";
    case Range::STRUCTURED_BUFFER:
        return "B";
    case Range::READ_WRITE_STRUCTURED_BUFFER:
        return "BW";
    default:
        // A kind without a letter becomes a question mark. No table row contains one, so an
        // unexpected range fails the comparison instead of passing unnoticed.
        return "?";
    }
}

// "binding:kind" per range, sets split by " | "; a count other than 1 follows as "*n".
std::string signature(const FakeRenderPipelineLayout& layout) {
    std::string out;
    for (size_t s = 0; s < layout.sets.size(); s++) {
        // The bar goes in before every set but the first, even when a set is empty, so the number
        // of sets also takes part in the comparison.
        if (s > 0) {
            out += " |";
        }
        for (const ruzid::RenderDescriptorRange& range : layout.sets[s].ranges) {
            if (!out.empty() && out.back() != '|') {
                out += " ";
            } else if (!out.empty()) {
                out += " ";
            }
            out += std::to_string(range.binding) + ":" + kindName(range.type);
            if (range.count != 1) {
                out += "*" + std::to_string(range.count);
            }
        }
    }
    return out;
}

// The shader a pipeline was made from holds the named shader's blob for the format.
void expectShader(const FakeRenderPipeline::ShaderCopy& made, const char* name, ruzid::RenderShaderFormat format) {
    const VE64::EmbeddedShader* embedded = VE64::findEmbeddedShader(name);
    ASSERT_NE(embedded, nullptr) << name;
    EXPECT_EQ(made.format, format);
    EXPECT_EQ(made.entryPoint, embedded->entryPoint);
    // The sizes must agree before the bytes are compared, or the comparison could read past the
    // shorter blob.
    ASSERT_EQ(made.bytes.size(), embedded->blobSize(format)) << name;
    EXPECT_EQ(std::memcmp(made.bytes.data(), embedded->blob(format), made.bytes.size()), 0) << name;
}

// Chooses both the kind of pipeline and the colour format expected of it: Compose is 32-bit float,
// VideoInterface is 8-bit BGRA, and Color follows the library's HDR setting.
enum class Target { None, Color, Compose, VideoInterface };

// One row of a table. The trailing fields have defaults, so a compute row stops after the sets and
// a plain graphics row after the target.
struct Expected {
    // A pointer to a member, so the same static row can be applied to any library instance.
    Entry entry;
    const char* name;
    const char* shader;
    uint32_t pushConstants; // bytes; 0 = no range
    const char* sets;
    Target target = Target::None; // None = a compute pipeline
    bool blend = false;
    bool depth = false;
    bool multisampled = false;
};

// The table has 25 rows. The failure test below depends on their order: it names the first and the
// last row by the position at which their pipelines are created, 1 and 25. A new entry has to go
// in at its place in the setup and move that number along.
const std::vector<Expected>& commonEntries() {
    using L = VE64::ShaderLibrary;
    static const std::vector<Expected> entries = {
        {&L::bicubicScaling, "bicubicScaling", "BicubicScalingCS", 16, "1:T 2:TW 3:S"},
        {&L::boxFilter, "boxFilter", "BoxFilterCS", 24, "1:T 2:TW"},
        {&L::compose, "compose", "ComposePS", 0, "0:S 1:T 2:T 3:T 4:T 5:T 6:T 7:T", Target::Compose, true},
        {&L::idle, "idle", "IdleCS", 0, ""},
        {&L::fbChangesClear, "fbChangesClear", "FbChangesClearCS", 0, "0:BW"},
        {&L::fbReadAnyChanges, "fbReadAnyChanges", "FbReadAnyChangesCS", 36, "1:F 2:F 3:BW | 0:TW 1:TW 2:TW"},
        {&L::fbReadAnyFull, "fbReadAnyFull", "FbReadAnyFullCS", 36, "1:F 2:F 3:BW | 0:TW 1:TW 2:TW"},
        {&L::fbReinterpret, "fbReinterpret", "FbReinterpretCS", 52, "1:T 2:T 3:TW"},
        {&L::fbWriteColor, "fbWriteColor", "FbWriteColorCS", 36, "1:FW | 0:T"},
        {&L::fbWriteDepth, "fbWriteDepth", "FbWriteDepthCS", 36, "1:FW | 0:T"},
        {&L::fbWriteDepthMS, "fbWriteDepthMS", "FbWriteDepthCSMS", 36, "1:FW | 0:T"},
        {&L::gaussianFilterRGB3x3, "gaussianFilterRGB3x3", "GaussianFilterRGB3x3CS", 16, "1:T 2:TW 3:S"},
        {&L::histogramAverage, "histogramAverage", "HistogramAverageCS", 20, "1:B 2:TW"},
        {&L::histogramClear, "histogramClear", "HistogramClearCS", 0, "0:BW"},
        {&L::histogramSet, "histogramSet", "HistogramSetCS", 4, "1:TW"},
        {&L::luminanceHistogram, "luminanceHistogram", "LuminanceHistogramCS", 16, "1:T 2:BW"},
        {&L::rspModify, "rspModify", "RSPModifyCS", 4, "1:F 2:BW"},
        {&L::rspProcess, "rspProcess", "RSPProcessCS", 16,
         "1:F 2:F 3:F 4:F 5:F 6:F 7:F 8:F 9:F 10:F 11:F 12:F 13:B 14:B 15:B 16:B 17:B 18:B 19:BW 20:BW 21:BW"},
        {&L::rspSmoothNormal, "rspSmoothNormal", "RSPSmoothNormalCS", 8, "1:B 2:B 3:B 4:BW"},
        {&L::rspWorld, "rspWorld", "RSPWorldCS", 16, "1:F 2:F 3:F 4:F 5:B 6:B 7:B 8:BW 9:BW 10:BW"},
        {&L::textureCopy, "textureCopy", "TextureCopyPS", 16, "1:T", Target::Color},
        {&L::textureDecode, "textureDecode", "TextureDecodeCS", 32, "1:T 2:TW"},
        {&L::videoInterfaceNearest, "videoInterfaceNearest", "VideoInterfacePSRegular", 20, "1:T 2:S",
         Target::VideoInterface},
        {&L::videoInterfaceLinear, "videoInterfaceLinear", "VideoInterfacePSRegular", 20, "1:T 2:S",
         Target::VideoInterface},
        {&L::videoInterfacePixel, "videoInterfacePixel", "VideoInterfacePSPixel", 20, "1:T 2:S",
         Target::VideoInterface},
    };
    return entries;
}

// The entries whose shaders do not change with the sample count.
const std::vector<Expected>& multisamplingEntries() {
    using L = VE64::ShaderLibrary;
    static const std::vector<Expected> entries = {
        {&L::fbChangesDrawColor, "fbChangesDrawColor", "FbChangesDrawColorPS", 8, "1:T 2:T 3:T", Target::Color, false,
         false, true},
        {&L::fbChangesDrawDepth, "fbChangesDrawDepth", "FbChangesDrawDepthPS", 8, "1:T 2:T 3:T", Target::Color, false,
         true, true},
        {&L::rtCopyDepthToColor, "rtCopyDepthToColor", "RtCopyDepthToColorPS", 4, "1:T", Target::Color},
        {&L::rtCopyColorToDepth, "rtCopyColorToDepth", "RtCopyColorToDepthPS", 4, "1:T", Target::Color, false, true},
        {&L::postProcess, "postProcess", "PostProcessPS", 0, "0:C 1:T 2:T 3:T 4:S", Target::Color, true, false, true},
        {&L::rspVertexTestZ, "rspVertexTestZ", "RSPVertexTestZCS", 24, "1:B 2:B 3:BW | 0:C 1:T 2:T"},
        {&L::rspVertexTestZMS, "rspVertexTestZMS", "RSPVertexTestZCSMS", 24, "1:B 2:B 3:BW | 0:C 1:T 2:T"},
    };
    return entries;
}

// Each location differs from the others, so a lost or reordered one is noticed. For four samples
// they are (-4, 3), (-3, 2), (-2, 1) and (-1, 0).
ruzid::RenderMultisampling samples(uint32_t count) {
    ruzid::RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    multisampling.sampleLocationsEnabled = count > 1;
    // The second bound keeps a large count from writing past the fixed array of locations.
    for (uint32_t i = 0; i < count && i < ruzid::RenderMultisampling::MaxLocations; i++) {
        multisampling.sampleLocations[i] = {int8_t(i - 4), int8_t(3 - i)};
    }
    return multisampling;
}

bool sameMultisampling(const ruzid::RenderMultisampling& a, const ruzid::RenderMultisampling& b) {
    if (a.sampleCount != b.sampleCount || a.sampleLocationsEnabled != b.sampleLocationsEnabled) {
        return false;
    }
    // All slots are compared, including those beyond the sample count, so the result is true for a
    // faithful copy of a description and not just for one with the same samples in use.
    for (uint32_t i = 0; i < ruzid::RenderMultisampling::MaxLocations; i++) {
        if (a.sampleLocations[i].x != b.sampleLocations[i].x || a.sampleLocations[i].y != b.sampleLocations[i].y) {
            return false;
        }
    }
    return true;
}

// Checks one table row against a built library. The parts that both kinds of pipeline have come
// first, then compute rows return early and graphics rows go on to targets and states. A failed
// ASSERT leaves only this function, so the caller carries on with the next row.
void expectEntry(const VE64::ShaderLibrary& library, const Expected& expected, ruzid::RenderShaderFormat format,
                 const ruzid::RenderMultisampling& multisampling) {
    SCOPED_TRACE(expected.name);
    const VE64::ShaderLibraryEntry& entry = library.*expected.entry;
    const FakeRenderPipeline* pipeline = pipelineOf(entry);
    const FakeRenderPipelineLayout* layout = layoutOf(entry);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(layout, nullptr);

    // The push constants cover the shader's own record (the copy layouts are shared by
    // shaders with and without one).
    const VE64::EmbeddedShader* shader = VE64::findEmbeddedShader(expected.shader);
    ASSERT_NE(shader, nullptr);
    // The layout is checked against the expected size below; here the shader may also declare no
    // constants at all, because a shared layout can offer a range that one of its shaders does not
    // use.
    EXPECT_TRUE(shader->pushConstantsSize == expected.pushConstants || shader->pushConstantsSize == 0)
        << shader->pushConstantsSize;
    if (expected.pushConstants == 0) {
        EXPECT_TRUE(layout->pushConstantRanges.empty());
    } else {
        // The size is asserted first because the next line takes the first range.
        ASSERT_EQ(layout->pushConstantRanges.size(), 1u);
        const ruzid::RenderPushConstantRange& range = layout->pushConstantRanges[0];
        EXPECT_EQ(range.binding, 0u);
        EXPECT_EQ(range.set, 0u);
        EXPECT_EQ(range.offset, 0u);
        EXPECT_EQ(range.size, expected.pushConstants);
        // The flags must equal the one stage exactly, so a graphics range that is visible to the
        // vertex stage as well would fail.
        EXPECT_EQ(range.stageFlags, expected.target == Target::None ? uint32_t(ruzid::RenderShaderStageFlag::COMPUTE)
                                                                    : uint32_t(ruzid::RenderShaderStageFlag::PIXEL));
    }
    EXPECT_EQ(signature(*layout), expected.sets);

    if (expected.target == Target::None) {
        ASSERT_TRUE(pipeline->compute);
        // The pointers are compared, which shows that the pipeline was made from the very layout
        // the entry keeps and not from one that merely looks the same.
        EXPECT_EQ(pipeline->computeDesc.pipelineLayout, layout);
        // The group size has to match the one stored with the embedded shader for all three axes.
        EXPECT_EQ(pipeline->computeDesc.threadGroupSizeX, shader->groupSize[0]);
        EXPECT_EQ(pipeline->computeDesc.threadGroupSizeY, shader->groupSize[1]);
        EXPECT_EQ(pipeline->computeDesc.threadGroupSizeZ, shader->groupSize[2]);
        expectShader(pipeline->shaderCopies[0], expected.shader, format);
        return;
    }
    ASSERT_FALSE(pipeline->compute);
    const ruzid::RenderGraphicsPipelineDesc& desc = pipeline->graphicsDesc;
    EXPECT_EQ(desc.pipelineLayout, layout);
    // For graphics pipelines, copy 0 is the vertex shader and copy 2 the pixel shader. Copy 1 must
    // have no id, meaning that no shader was given for that stage.
    expectShader(pipeline->shaderCopies[0], "FullScreenVS", format);
    EXPECT_TRUE(pipeline->shaderCopies[1].id.empty());
    expectShader(pipeline->shaderCopies[2], expected.shader, format);
    ASSERT_EQ(desc.renderTargetCount, 1u);
    const ruzid::RenderFormat color = expected.target == Target::Compose ? ruzid::RenderFormat::R32G32B32A32_FLOAT
                                      : expected.target == Target::VideoInterface
                                          ? ruzid::RenderFormat::B8G8R8A8_UNORM
                                          : VE64::renderTargetColorFormat(library.usesHDR);
    EXPECT_EQ(desc.renderTargetFormat[0], color);
    const ruzid::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    EXPECT_EQ(blend.blendEnabled, expected.blend);
    // Colour is blended by source alpha, while alpha itself accumulates. Source alpha 0.25 over a
    // stored 0.5 gives 0.25 + 0.5 * 0.75 = 0.625.
    if (expected.blend) {
        EXPECT_EQ(blend.srcBlend, ruzid::RenderBlend::SRC_ALPHA);
        EXPECT_EQ(blend.dstBlend, ruzid::RenderBlend::INV_SRC_ALPHA);
        EXPECT_EQ(blend.blendOp, ruzid::RenderBlendOperation::ADD);
        EXPECT_EQ(blend.srcBlendAlpha, ruzid::RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlendAlpha, ruzid::RenderBlend::INV_SRC_ALPHA);
        EXPECT_EQ(blend.blendOpAlpha, ruzid::RenderBlendOperation::ADD);
    }
    EXPECT_EQ(blend.renderTargetWriteMask, ruzid::RenderColorWriteEnable::ALL);
    // A pipeline that writes depth needs the depth test switched on, as graphics APIs skip depth
    // writes without it. The ALWAYS function then lets every pixel through, whatever depth was
    // stored before.
    EXPECT_EQ(desc.depthTargetFormat, expected.depth ? ruzid::RenderFormat::D32_FLOAT : ruzid::RenderFormat::UNKNOWN);
    EXPECT_EQ(desc.depthEnabled, expected.depth);
    EXPECT_EQ(desc.depthWriteEnabled, expected.depth);
    EXPECT_EQ(desc.depthFunction,
              expected.depth ? ruzid::RenderComparisonFunction::ALWAYS : ruzid::RenderComparisonFunction::NEVER);
    if (expected.multisampled) {
        EXPECT_TRUE(sameMultisampling(desc.multisampling, multisampling));
    } else {
        // Rows without the mark must stay at one sample even though the setup was given a
        // description with more.
        EXPECT_EQ(desc.multisampling.sampleCount, 1u);
        EXPECT_FALSE(desc.multisampling.sampleLocationsEnabled);
    }
    // The graphics defaults.
    EXPECT_EQ(desc.primitiveTopology, ruzid::RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(desc.cullMode, ruzid::RenderCullMode::NONE);
    EXPECT_FALSE(desc.depthClipEnabled);
    EXPECT_FALSE(desc.stencilEnabled);
    EXPECT_FALSE(desc.logicOpEnabled);
    EXPECT_FALSE(desc.alphaToCoverageEnabled);
    // With no input slots or elements there is no vertex buffer to read, so the full-screen vertex
    // shader has to produce its positions by itself.
    EXPECT_EQ(desc.inputSlotsCount, 0u);
    EXPECT_EQ(desc.inputElementsCount, 0u);
    EXPECT_EQ(desc.specConstantsCount, 0u);
}

// The immutable sampler of one range of an entry's layout.
const ruzid::RenderSampler* immutableSampler(const VE64::ShaderLibraryEntry& entry, uint32_t binding) {
    for (const auto& set : layoutOf(entry)->sets) {
        for (size_t i = 0; i < set.ranges.size(); i++) {
            if (set.ranges[i].binding == binding && set.ranges[i].type == Range::SAMPLER) {
                return set.immutableSamplers[i].empty() ? nullptr : set.immutableSamplers[i][0];
            }
        }
    }
    return nullptr;
}

// Everything one library needs, made afresh for each case so that logs and counters start empty.
struct Rig {
    explicit Rig(ruzid::RenderShaderFormat format, bool usesHDR = false)
        : renderInterface(nullptr, format), library(usesHDR, false) {}
    // The device comes first and is therefore destroyed last, after the library has released its
    // objects, whose destruction is written to the device's log.
    test_support::FakeRenderDevice device;
    test_support::FakeRenderInterface renderInterface;
    VE64::ShaderLibrary library;
};

// Every pipeline of both setups, on both shader formats and both colour formats, has
// the layout, shaders, targets and states its entry calls for.
TEST(ShaderLibrary, EveryEntryMatchesItsDescription) {
    // Two formats and two colour settings give four libraries, each checked against 25 common
    // rows, 7 multisampling rows and the 3 variants for four samples.
    for (auto format : {ruzid::RenderShaderFormat::SPIRV, ruzid::RenderShaderFormat::METAL}) {
        for (bool usesHDR : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << uint32_t(format) << " HDR " << usesHDR);
            Rig setup(format, usesHDR);
            const ruzid::RenderMultisampling multisampling = samples(4);
            ASSERT_TRUE(setup.library.setupCommonShaders(&setup.renderInterface, &setup.device));
            ASSERT_TRUE(setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, multisampling));
            for (const Expected& expected : commonEntries()) {
                expectEntry(setup.library, expected, format, multisampling);
            }
            for (const Expected& expected : multisamplingEntries()) {
                expectEntry(setup.library, expected, format, multisampling);
            }
            using L = VE64::ShaderLibrary;
            // These rows depend on the sample count, so they are listed here beside the count of
            // four they belong to. The resolve reads a multisampled texture but draws to a target
            // with one sample, which is why it lacks the multisampled mark.
            const std::vector<Expected> variants = {
                {&L::rtCopyDepthToColorMS, "rtCopyDepthToColorMS", "RtCopyDepthToColor4XPS", 4, "1:T", Target::Color,
                 false, false, true},
                {&L::rtCopyColorToDepthMS, "rtCopyColorToDepthMS", "RtCopyColorToDepth4XPS", 4, "1:T", Target::Color,
                 false, true, true},
                {&L::textureResolve, "textureResolve", "TextureResolveSamples4XPS", 16, "1:T", Target::Color},
            };
            for (const Expected& expected : variants) {
                expectEntry(setup.library, expected, format, multisampling);
            }
        }
    }
}

// The samplers baked into layouts are the library's own, by set and slot.
TEST(ShaderLibrary, LayoutsBakeTheLibrarySamplers) {
    Rig setup(ruzid::RenderShaderFormat::SPIRV);
    ASSERT_TRUE(setup.library.setupCommonShaders(&setup.renderInterface, &setup.device));
    ASSERT_TRUE(setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, samples(1)));
    const VE64::SamplerLibrary& samplers = setup.library.samplerLibrary;
    const struct {
        // References keep the row tied to the library's own entry rather than to a copy.
        const VE64::ShaderLibraryEntry& entry;
        uint32_t binding;
        const ruzid::RenderSampler* sampler;
    } cases[] = {
        {setup.library.bicubicScaling, 3, samplers.nearest.clampClamp.get()},
        {setup.library.gaussianFilterRGB3x3, 3, samplers.nearest.clampClamp.get()},
        {setup.library.compose, 0, samplers.linear.clampClamp.get()},
        {setup.library.postProcess, 4, samplers.linear.clampClamp.get()},
        {setup.library.videoInterfaceNearest, 2, samplers.nearest.borderBorder.get()},
        {setup.library.videoInterfaceLinear, 2, samplers.linear.borderBorder.get()},
        {setup.library.videoInterfacePixel, 2, samplers.linear.borderBorder.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binding);
        // The lookup gives null when it finds nothing, so a null expectation would match a missing
        // sampler. This check rules that out.
        ASSERT_NE(c.sampler, nullptr);
        EXPECT_EQ(immutableSampler(c.entry, c.binding), c.sampler);
    }
}

// Ten samplers per set, nearest first, in slot order, from one description.
TEST(ShaderLibrary, SamplerSets) {
    Rig setup(ruzid::RenderShaderFormat::SPIRV);
    ASSERT_TRUE(setup.library.setupCommonShaders(&setup.renderInterface, &setup.device));
    const std::vector<ruzid::RenderSamplerDesc>& descs = setup.device.samplerDescs;
    // Two sets of ten: the nearest samplers take indices 0 to 9 and the linear ones 10 to 19.
    ASSERT_EQ(descs.size(), 20u);
    using Mode = ruzid::RenderTextureAddressMode;
    // The first nine slots are the pairs of wrap, mirror and clamp with the V mode changing
    // fastest; the border pair comes last. Index 12, for example, is slot 2 of the linear set:
    // wrap in U and clamp in V.
    const Mode slots[10][2] = {{Mode::WRAP, Mode::WRAP},    {Mode::WRAP, Mode::MIRROR},   {Mode::WRAP, Mode::CLAMP},
                               {Mode::MIRROR, Mode::WRAP},  {Mode::MIRROR, Mode::MIRROR}, {Mode::MIRROR, Mode::CLAMP},
                               {Mode::CLAMP, Mode::WRAP},   {Mode::CLAMP, Mode::MIRROR},  {Mode::CLAMP, Mode::CLAMP},
                               {Mode::BORDER, Mode::BORDER}};
    for (size_t i = 0; i < descs.size(); i++) {
        SCOPED_TRACE(i);
        const ruzid::RenderSamplerDesc& desc = descs[i];
        const bool linear = i >= 10;
        const ruzid::RenderFilter filter = linear ? ruzid::RenderFilter::LINEAR : ruzid::RenderFilter::NEAREST;
        EXPECT_EQ(desc.minFilter, filter);
        EXPECT_EQ(desc.magFilter, filter);
        // Mip levels are blended linearly in both sets; only the minifying and magnifying filters
        // differ.
        EXPECT_EQ(desc.mipmapMode, ruzid::RenderMipmapMode::LINEAR);
        EXPECT_EQ(desc.addressU, slots[i % 10][0]);
        EXPECT_EQ(desc.addressV, slots[i % 10][1]);
        EXPECT_EQ(desc.addressW, Mode::CLAMP);
        EXPECT_FLOAT_EQ(desc.mipLODBias, -0.25f);
        // The limit is 16 in both sets, but anisotropy is enabled for the linear one only.
        EXPECT_EQ(desc.maxAnisotropy, 16u);
        EXPECT_EQ(desc.anisotropyEnabled, linear);
        EXPECT_FALSE(desc.comparisonEnabled);
        EXPECT_EQ(desc.comparisonFunc, ruzid::RenderComparisonFunction::NEVER);
        EXPECT_EQ(desc.borderColor, ruzid::RenderBorderColor::OPAQUE_BLACK);
        EXPECT_EQ(desc.minLOD, 0.0f);
        EXPECT_EQ(desc.maxLOD, FLT_MAX);
    }
}

// A shader format the library has no blobs for makes every shader from nothing.
TEST(ShaderLibrary, UnknownFormatGivesNullBlobs) {
    Rig setup(ruzid::RenderShaderFormat::UNKNOWN);
    (void)setup.library.setupCommonShaders(&setup.renderInterface, &setup.device);
    (void)setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, samples(4));
    const std::vector<std::string> shaders = setup.device.log.matching("device.createShader");
    // Without this the loop would pass on an empty log.
    ASSERT_FALSE(shaders.empty());
    for (const std::string& line : shaders) {
        // The space after the zero ends the number, so only a size of exactly zero matches.
        EXPECT_NE(line.find("size=0 "), std::string::npos) << line;
    }
}

// The full-screen vertex shader lives only for the call that made it.
TEST(ShaderLibrary, FullScreenShaderIsReleasedAtTheEndOfEachSetup) {
    Rig setup(ruzid::RenderShaderFormat::SPIRV);
    ASSERT_TRUE(setup.library.setupCommonShaders(&setup.renderInterface, &setup.device));
    // The first shader created in the setup is the full-screen one; the entry point check below
    // confirms it.
    const std::string vertexShader = setup.device.log.matching("device.createShader")[0];
    EXPECT_NE(vertexShader.find("entry=VSMain"), std::string::npos);
    // The log line ends with the new object's id, so the text after the last space is the name to
    // look for among the destructions.
    const std::string id = vertexShader.substr(vertexShader.rfind(' ') + 1);
    // The library is still alive at this point, so the one destruction must have happened within
    // the setup call.
    EXPECT_EQ(setup.device.log.matching(id + ".destroy").size(), 1u);
}

// The pixel shaders expected for one sample count.
struct Variants {
    uint32_t count;
    const char* depthToColor; // null: the entry stays empty
    const char* colorToDepth;
    const char* resolve;
};

// The multisampled copies and the resolve come only with 2, 4 or 8 samples; the
// entries marked multisampled carry the description they were given, whatever count.
TEST(ShaderLibrary, MultisamplingSelectsVariantsByCount) {
    // Counts 3 and 16 show that variants are picked by exact match and not by rounding to the
    // nearest supported count.
    const Variants cases[] = {
        {1, nullptr, nullptr, nullptr},
        {2, "RtCopyDepthToColor2XPS", "RtCopyColorToDepth2XPS", "TextureResolveSamples2XPS"},
        {3, nullptr, nullptr, nullptr},
        {4, "RtCopyDepthToColor4XPS", "RtCopyColorToDepth4XPS", "TextureResolveSamples4XPS"},
        {8, "RtCopyDepthToColor8XPS", "RtCopyColorToDepth8XPS", "TextureResolveSamples8XPS"},
        {16, nullptr, nullptr, nullptr},
    };
    for (const Variants& c : cases) {
        SCOPED_TRACE(c.count);
        Rig setup(ruzid::RenderShaderFormat::SPIRV);
        const ruzid::RenderMultisampling multisampling = samples(c.count);
        // Layouts are counted as a difference, so that the result covers this setup call alone.
        // The common setup is not run here, which also shows that the multisampling setup works
        // without it.
        const size_t layoutsBefore = setup.device.log.matching("device.createPipelineLayout").size();
        ASSERT_TRUE(setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, multisampling));
        for (const Expected& expected : multisamplingEntries()) {
            expectEntry(setup.library, expected, ruzid::RenderShaderFormat::SPIRV, multisampling);
        }
        const FakeRenderPipeline* debug = pipelineOf(setup.library.debug);
        ASSERT_NE(debug, nullptr);
        EXPECT_TRUE(sameMultisampling(debug->graphicsDesc.multisampling, multisampling));
        EXPECT_TRUE(debug->graphicsDesc.renderTargetBlend[0].blendEnabled);

        const struct {
            const VE64::ShaderLibraryEntry& entry;
            const char* shader;
        } variants[] = {{setup.library.rtCopyDepthToColorMS, c.depthToColor},
                        {setup.library.rtCopyColorToDepthMS, c.colorToDepth},
                        {setup.library.textureResolve, c.resolve}};
        for (const auto& variant : variants) {
            // An entry without a variant must hold neither pipeline nor layout, although the
            // layouts for the copies are still created on the device.
            if (variant.shader == nullptr) {
                EXPECT_EQ(variant.entry.pipeline, nullptr);
                EXPECT_EQ(variant.entry.pipelineLayout, nullptr);
                continue;
            }
            SCOPED_TRACE(variant.shader);
            const FakeRenderPipeline* pipeline = pipelineOf(variant.entry);
            ASSERT_NE(pipeline, nullptr);
            expectShader(pipeline->shaderCopies[2], variant.shader, ruzid::RenderShaderFormat::SPIRV);
            // The rows hold references, so comparing addresses tells which entry this is.
            const bool resolve = &variant.entry == &setup.library.textureResolve;
            // The count selects the shader that reads the samples, but the resolve itself draws
            // with one sample. With a count of 8 the two copies expect 8 here and the resolve
            // expects 1.
            EXPECT_EQ(pipeline->graphicsDesc.multisampling.sampleCount, resolve ? 1u : c.count);
            if (!resolve) {
                EXPECT_TRUE(sameMultisampling(pipeline->graphicsDesc.multisampling, multisampling));
            }
        }
        // Four copy layouts are made whether or not the multisampled copies are.
        const size_t layouts = setup.device.log.matching("device.createPipelineLayout").size() - layoutsBefore;
        // The layout for the resolve is the one that depends on the count: ten layouts without it,
        // eleven with it.
        EXPECT_EQ(layouts, c.resolve != nullptr ? 11u : 10u);
    }
}

// Rebuilding replaces and releases what an entry held; going back to one sample
// leaves the multisampled entries of the earlier count in place.
TEST(ShaderLibrary, RebuildingReplacesAndKeepsUnusedVariants) {
    Rig setup(ruzid::RenderShaderFormat::SPIRV);
    ASSERT_TRUE(setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, samples(4)));
    const FakeRenderPipeline* oldDraw = pipelineOf(setup.library.fbChangesDrawColor);
    // The ids are copied as strings now, because the rebuild destroys these objects and the
    // pointer must not be followed afterwards.
    const std::string oldDrawId = oldDraw->id;
    const std::string oldDrawLayoutId = layoutOf(setup.library.fbChangesDrawColor)->id;
    // These two pointers may be used after the rebuild, since their entries are expected to be
    // left alone.
    const FakeRenderPipeline* copyMS = pipelineOf(setup.library.rtCopyColorToDepthMS);
    const FakeRenderPipeline* resolve = pipelineOf(setup.library.textureResolve);

    ASSERT_TRUE(setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, samples(1)));
    // One destruction each for the old pipeline and its layout shows that both were released, and
    // only once.
    EXPECT_EQ(setup.device.log.matching(oldDrawId + ".destroy").size(), 1u);
    EXPECT_EQ(setup.device.log.matching(oldDrawLayoutId + ".destroy").size(), 1u);
    EXPECT_EQ(pipelineOf(setup.library.fbChangesDrawColor)->graphicsDesc.multisampling.sampleCount, 1u);
    // Pointer equality shows that the entry was kept and not rebuilt with the same settings.
    EXPECT_EQ(pipelineOf(setup.library.rtCopyColorToDepthMS), copyMS);
    EXPECT_EQ(pipelineOf(setup.library.textureResolve), resolve);
    EXPECT_EQ(copyMS->graphicsDesc.multisampling.sampleCount, 4u);
    expectShader(copyMS->shaderCopies[2], "RtCopyColorToDepth4XPS", ruzid::RenderShaderFormat::SPIRV);
}

// The debug view takes the raster pipelines' four sets, its texture arrays sized by
// the device.
TEST(ShaderLibrary, DebugLayoutFollowsTheDevice) {
    for (bool indexing : {false, true}) {
        SCOPED_TRACE(indexing);
        Rig setup(ruzid::RenderShaderFormat::SPIRV);
        // The capability has to be set before the setups, because the layout is sized when it is
        // created.
        setup.device.capabilities.descriptorIndexing = indexing;
        ASSERT_TRUE(setup.library.setupCommonShaders(&setup.renderInterface, &setup.device));
        ASSERT_TRUE(setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, samples(1)));
        const FakeRenderPipelineLayout* layout = layoutOf(setup.library.debug);
        ASSERT_NE(layout, nullptr);
        EXPECT_TRUE(layout->pushConstantRanges.empty());
        ASSERT_EQ(layout->sets.size(), 4u);
        // Sets 1 and 2 each consist of a single texture array. With descriptor indexing it has
        // 8192 slots and no fixed end; without it the array is fixed at 32.
        for (uint32_t s : {1u, 2u}) {
            ASSERT_EQ(layout->sets[s].ranges.size(), 1u);
            EXPECT_EQ(layout->sets[s].ranges[0].type, Range::TEXTURE);
            EXPECT_EQ(layout->sets[s].ranges[0].count, indexing ? 8192u : 32u);
            EXPECT_EQ(layout->sets[s].lastRangeIsBoundless, indexing);
        }
        EXPECT_EQ(layout->sets[0].ranges.size(), 66u); // no acceleration structure without ray tracing
        // The linear wrapWrap sampler opens the common set's samplers at binding 7.
        EXPECT_EQ(immutableSampler(setup.library.debug, 7), setup.library.samplerLibrary.linear.wrapWrap.get());
        expectShader(pipelineOf(setup.library.debug)->shaderCopies[2], "DebugPS", ruzid::RenderShaderFormat::SPIRV);
    }
}

// A pipeline the device fails to make is named once and fails the setup; the others
// are still built.
TEST(ShaderLibrary, FailedPipelineIsReportedAndFailsTheSetup) {
    const struct {
        bool common;
        // Counts pipeline creations on this device from one, so 25 fails the last of the 25 common
        // entries.
        uint32_t failPipeline;
        const char* name;
    } cases[] = {{true, 1, "bicubicScaling"}, {true, 25, "videoInterfacePixel"}, {false, 1, "fbChangesDrawColor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig setup(ruzid::RenderShaderFormat::SPIRV);
        setup.device.failPipeline = c.failPipeline;
        // Capturing starts just before the setup and ends right after it, with no assertion in
        // between that could leave the test while output is still redirected.
        testing::internal::CaptureStderr();
        const bool made =
            c.common ? setup.library.setupCommonShaders(&setup.renderInterface, &setup.device)
                     : setup.library.setupMultisamplingShaders(&setup.renderInterface, &setup.device, samples(1));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(made);
        // The whole output is compared, so a second message or a repeated one would fail too.
        EXPECT_EQ(err, std::string("[VE64] The GPU pipeline ") + c.name + " could not be made.\n");
        // The last row of the table stands for the entries after the failure. In the second case
        // it is the failed entry itself, which is also expected to hold a pipeline object, so a
        // non-null pointer alone does not tell that a pipeline was made successfully.
        const Expected* last = c.common ? &commonEntries().back() : &multisamplingEntries().back();
        EXPECT_NE((setup.library.*last->entry).pipeline, nullptr);
    }
}

} // namespace
