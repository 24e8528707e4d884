/*
 * Builds the renderer's fixed compute pipelines and full-screen draws, each stored with its layout
 * in an entry of the library. Both setup methods work through a short-lived Builder, which takes
 * the device's shader format, loads shaders by name, makes layouts and pipelines, and remembers
 * whether a pipeline failed. The descriptor set objects made along the way get a null device: they
 * serve only to describe the layouts and are gone at the end of their block. The common setup has
 * to run first, because it creates the samplers that some of the sample-count-dependent layouts
 * use.
 */
#include "render/ve64_shader_library.h"

#include <cstdio>
#include <initializer_list>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_embedded_shaders.h"
#include "ruzid/render_builders.h"

namespace VE64 {

namespace {

using Stage = ruzid::RenderShaderStageFlags;
constexpr Stage Compute = ruzid::RenderShaderStageFlag::COMPUTE;
constexpr Stage Pixel = ruzid::RenderShaderStageFlag::PIXEL;

// A full-screen pass with one colour target of the format: every other state is off.
ruzid::RenderGraphicsPipelineDesc fullScreen(ruzid::RenderFormat format) {
    ruzid::RenderGraphicsPipelineDesc desc;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = format;
    desc.renderTargetBlend[0] = ruzid::RenderBlendDesc::Copy();
    return desc;
}

// Adds a depth target that every fragment writes.
void writeDepth(ruzid::RenderGraphicsPipelineDesc& desc) {
    // The depth test has to be on for depth to be written at all. ALWAYS then lets every fragment
    // through, so what the target held before does not matter.
    desc.depthTargetFormat = renderTargetDepthFormat();
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = ruzid::RenderComparisonFunction::ALWAYS;
}

// Builds entries on one device with one shader format, noting whether each was made.
class Builder {
public:
    // `format` is set in the initialiser list because the call to shader() in the body already
    // needs it. The vertex shader is made once, shared by this builder's graphics pipelines and
    // released with the builder at the end of the setup.
    Builder(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device_)
        : device(device_), format(renderInterface->getCapabilities().shaderFormat) {
        fullScreenVS = shader("FullScreenVS");
    }

    // The name has to be in the embedded shader table, since the result of the lookup is used
    // without a check.
    std::unique_ptr<ruzid::RenderShader> shader(const char* name) const {
        const EmbeddedShader* embedded = findEmbeddedShader(name);
        return device->createShader(embedded->blob(format), embedded->blobSize(format), embedded->entryPoint, format);
    }

    // The order of `sets` decides the index each one is bound at: {&buffers, &changes} makes the
    // buffers set 0 and the changes set 1, which is how NativeTarget binds them. A push constant
    // size of 0 adds no range, and `stage` is then ignored.
    static std::unique_ptr<ruzid::RenderPipelineLayout>
    layout(ruzid::RenderDevice* device, uint32_t pushConstantSize, Stage stage,
           std::initializer_list<const ruzid::RenderDescriptorSetBase*> sets) {
        ruzid::RenderPipelineLayoutBuilder builder;
        builder.begin();
        if (pushConstantSize > 0) {
            builder.addPushConstant(0, 0, pushConstantSize, stage);
        }
        for (const ruzid::RenderDescriptorSetBase* set : sets) {
            builder.addDescriptorSet(set->builder);
        }
        builder.end();
        return builder.create(device);
    }
    std::unique_ptr<ruzid::RenderPipelineLayout>
    layout(uint32_t pushConstantSize, Stage stage,
           std::initializer_list<const ruzid::RenderDescriptorSetBase*> sets) const {
        return layout(device, pushConstantSize, stage, sets);
    }

    // The shader object is needed only while the pipeline is created and dies with this call, but
    // the layout moves into the entry and lives on beside the pipeline.
    void compute(ShaderLibraryEntry& entry, const char* entryName, const char* shaderName,
                 std::unique_ptr<ruzid::RenderPipelineLayout> pipelineLayout) {
        const EmbeddedShader* embedded = findEmbeddedShader(shaderName);
        const std::unique_ptr<ruzid::RenderShader> computeShader = shader(shaderName);
        ruzid::RenderComputePipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.computeShader = computeShader.get();
        desc.threadGroupSizeX = embedded->groupSize[0];
        desc.threadGroupSizeY = embedded->groupSize[1];
        desc.threadGroupSizeZ = embedded->groupSize[2];
        // `desc` already holds the raw layout pointer, so the layout can be moved in the same call
        // whichever argument is evaluated first.
        store(entry, entryName, device->createComputePipeline(desc), std::move(pipelineLayout));
    }

    // `desc` holds the targets and states; the layout and shaders are filled in here.
    void graphics(ShaderLibraryEntry& entry, const char* entryName, const char* pixelShaderName,
                  ruzid::RenderGraphicsPipelineDesc desc, std::unique_ptr<ruzid::RenderPipelineLayout> pipelineLayout) {
        const std::unique_ptr<ruzid::RenderShader> pixelShader = shader(pixelShaderName);
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = fullScreenVS.get();
        desc.pixelShader = pixelShader.get();
        store(entry, entryName, device->createGraphicsPipeline(desc), std::move(pipelineLayout));
    }

    ruzid::RenderDevice* device;
    ruzid::RenderShaderFormat format;
    bool allMade = true;

private:
    void store(ShaderLibraryEntry& entry, const char* entryName, std::unique_ptr<ruzid::RenderPipeline> pipeline,
               std::unique_ptr<ruzid::RenderPipelineLayout> pipelineLayout) {
        // A broken pipeline would otherwise only show when it is bound.
        if (pipeline == nullptr || !pipeline->isValid()) {
            std::fprintf(stderr, "[VE64] The GPU pipeline %s could not be made.\n", entryName);
            std::fflush(stderr);
            allMade = false;
        }
        // The old pair is dropped for a failed pipeline too: the entry then holds the failed
        // result and its new layout, never the previous pipeline. The old objects are destroyed
        // here, so no GPU work may still be using them.
        entry.reset();
        entry.pipeline = std::move(pipeline);
        entry.pipelineLayout = std::move(pipelineLayout);
    }

    std::unique_ptr<ruzid::RenderShader> fullScreenVS;
};

} // namespace

ShaderLibrary::ShaderLibrary(bool usesHDR_, bool hardwareResolve_)
    : usesHDR(usesHDR_), hardwareResolve(hardwareResolve_) {}

bool ShaderLibrary::setupCommonShaders(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device) {
    Builder b(renderInterface, device);
    // Has to come before the layouts: the sets below take their samplers from this library, and
    // the video interface sets read the sampler pointers directly.
    samplerLibrary.setup(device);

    {
        // The number passed to layout() is the byte size of the push constants, which has to agree
        // with the shader and with what is pushed at dispatch.
        const BicubicScalingDescriptorSet set(samplerLibrary, nullptr);
        b.compute(bicubicScaling, "bicubicScaling", "BicubicScalingCS", b.layout(16, Compute, {&set}));
    }
    {
        const BoxFilterDescriptorSet set(nullptr);
        b.compute(boxFilter, "boxFilter", "BoxFilterCS", b.layout(24, Compute, {&set}));
    }
    {
        const RaytracingComposeDescriptorSet set(samplerLibrary, nullptr);
        ruzid::RenderGraphicsPipelineDesc desc = fullScreen(ruzid::RenderFormat::R32G32B32A32_FLOAT);
        desc.renderTargetBlend[0] = ruzid::RenderBlendDesc::AlphaOver();
        b.graphics(compose, "compose", "ComposePS", desc, b.layout(0, 0, {&set}));
    }
    b.compute(idle, "idle", "IdleCS", b.layout(0, 0, {}));
    {
        const FramebufferClearChangesDescriptorSet set(nullptr);
        b.compute(fbChangesClear, "fbChangesClear", "FbChangesClearCS", b.layout(0, 0, {&set}));
    }
    {
        // The full and the changes pass share both set classes and the constants, so NativeTarget
        // can bind either with the same calls. The 36 bytes are FbCommonCB: 8 each for offset and
        // resolution and 4 for each of five further values, 8 + 8 + 20.
        const FramebufferReadChangesDescriptorBufferSet buffers(nullptr);
        const FramebufferReadChangesDescriptorChangesSet changes(nullptr);
        b.compute(fbReadAnyChanges, "fbReadAnyChanges", "FbReadAnyChangesCS",
                  b.layout(36, Compute, {&buffers, &changes}));
        b.compute(fbReadAnyFull, "fbReadAnyFull", "FbReadAnyFullCS", b.layout(36, Compute, {&buffers, &changes}));
    }
    {
        const ReinterpretDescriptorSet set(nullptr);
        b.compute(fbReinterpret, "fbReinterpret", "FbReinterpretCS", b.layout(52, Compute, {&set}));
    }
    {
        // copyToNative picks one of the three: colour, depth below 2 samples, or depth from 2
        // samples up. A compute description names no sample count, so the MS pipeline is made once
        // here and not on each multisampling change.
        const FramebufferWriteDescriptorBufferSet buffer(nullptr);
        const FramebufferWriteDescriptorTextureSet texture(nullptr);
        b.compute(fbWriteColor, "fbWriteColor", "FbWriteColorCS", b.layout(36, Compute, {&buffer, &texture}));
        b.compute(fbWriteDepth, "fbWriteDepth", "FbWriteDepthCS", b.layout(36, Compute, {&buffer, &texture}));
        b.compute(fbWriteDepthMS, "fbWriteDepthMS", "FbWriteDepthCSMS", b.layout(36, Compute, {&buffer, &texture}));
    }
    {
        const GaussianFilterDescriptorSet set(samplerLibrary, nullptr);
        b.compute(gaussianFilterRGB3x3, "gaussianFilterRGB3x3", "GaussianFilterRGB3x3CS",
                  b.layout(16, Compute, {&set}));
    }
    {
        const HistogramAverageDescriptorSet average(nullptr);
        const HistogramClearDescriptorSet clear(nullptr);
        const HistogramSetDescriptorSet set(nullptr);
        const LuminanceHistogramDescriptorSet luminance(nullptr);
        b.compute(histogramAverage, "histogramAverage", "HistogramAverageCS", b.layout(20, Compute, {&average}));
        b.compute(histogramClear, "histogramClear", "HistogramClearCS", b.layout(0, 0, {&clear}));
        b.compute(histogramSet, "histogramSet", "HistogramSetCS", b.layout(4, Compute, {&set}));
        b.compute(luminanceHistogram, "luminanceHistogram", "LuminanceHistogramCS",
                  b.layout(16, Compute, {&luminance}));
    }
    {
        const RSPModifyDescriptorSet modify(nullptr);
        const RSPProcessDescriptorSet process(nullptr);
        const RSPSmoothNormalDescriptorSet smooth(nullptr);
        const RSPWorldDescriptorSet world(nullptr);
        b.compute(rspModify, "rspModify", "RSPModifyCS", b.layout(4, Compute, {&modify}));
        b.compute(rspProcess, "rspProcess", "RSPProcessCS", b.layout(16, Compute, {&process}));
        b.compute(rspSmoothNormal, "rspSmoothNormal", "RSPSmoothNormalCS", b.layout(8, Compute, {&smooth}));
        b.compute(rspWorld, "rspWorld", "RSPWorldCS", b.layout(16, Compute, {&world}));
    }
    {
        const TextureCopyDescriptorSet set(nullptr);
        b.graphics(textureCopy, "textureCopy", "TextureCopyPS", fullScreen(renderTargetColorFormat(usesHDR)),
                   b.layout(16, Pixel, {&set}));
    }
    {
        const TextureDecodeDescriptorSet set(nullptr);
        b.compute(textureDecode, "textureDecode", "TextureDecodeCS", b.layout(32, Compute, {&set}));
    }
    {
        // The sampler is immutable in the layout, so each entry has a layout of its own.
        const VideoInterfaceDescriptorSet nearest(samplerLibrary.nearest.borderBorder.get(), nullptr);
        const VideoInterfaceDescriptorSet linear(samplerLibrary.linear.borderBorder.get(), nullptr);
        const ruzid::RenderGraphicsPipelineDesc desc = fullScreen(VideoInterfaceFormat);
        b.graphics(videoInterfaceNearest, "videoInterfaceNearest", "VideoInterfacePSRegular", desc,
                   b.layout(20, Pixel, {&nearest}));
        b.graphics(videoInterfaceLinear, "videoInterfaceLinear", "VideoInterfacePSRegular", desc,
                   b.layout(20, Pixel, {&linear}));
        // Differs from the linear entry in the pixel shader alone; it takes the linear sampler as
        // well.
        b.graphics(videoInterfacePixel, "videoInterfacePixel", "VideoInterfacePSPixel", desc,
                   b.layout(20, Pixel, {&linear}));
    }
    return b.allMade;
}

// Needs setupCommonShaders to have run, since the post-process and debug layouts take samplers
// from the library. Each call starts a new Builder, so an earlier failure does not carry over into
// this result.
bool ShaderLibrary::setupMultisamplingShaders(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device,
                                              const ruzid::RenderMultisampling& multisampling) {
    Builder b(renderInterface, device);
    // A null name makes the pipeline be skipped further down. With 4 samples the three 4X shaders
    // are chosen; with 1 the names stay null.
    const char* colorToDepthMS = nullptr;
    const char* depthToColorMS = nullptr;
    const char* resolve = nullptr;
    switch (multisampling.sampleCount) {
    case 2:
        colorToDepthMS = "RtCopyColorToDepth2XPS";
        depthToColorMS = "RtCopyDepthToColor2XPS";
        resolve = "TextureResolveSamples2XPS";
        break;
    case 4:
        colorToDepthMS = "RtCopyColorToDepth4XPS";
        depthToColorMS = "RtCopyDepthToColor4XPS";
        resolve = "TextureResolveSamples4XPS";
        break;
    case 8:
        colorToDepthMS = "RtCopyColorToDepth8XPS";
        depthToColorMS = "RtCopyDepthToColor8XPS";
        resolve = "TextureResolveSamples8XPS";
        break;
    // Skipped entries are not cleared: after a change from 4 samples to 1, `textureResolve` still
    // holds the 4-sample pipeline. Users have to go by the sample count, not by whether the entry
    // is filled.
    default:
        break;
    }
    const ruzid::RenderFormat colorFormat = renderTargetColorFormat(usesHDR);

    // A colour pass over multisampled targets.
    ruzid::RenderGraphicsPipelineDesc multisampled = fullScreen(colorFormat);
    // With one sample this is an ordinary pass, so the change-drawing, post-process and debug
    // pipelines that start from it are built whatever the count.
    multisampled.multisampling = multisampling;

    {
        const FramebufferDrawChangesDescriptorSet set(nullptr);
        b.graphics(fbChangesDrawColor, "fbChangesDrawColor", "FbChangesDrawColorPS", multisampled,
                   b.layout(8, Pixel, {&set}));
        ruzid::RenderGraphicsPipelineDesc depth = multisampled;
        writeDepth(depth);
        b.graphics(fbChangesDrawDepth, "fbChangesDrawDepth", "FbChangesDrawDepthPS", depth, b.layout(8, Pixel, {&set}));
    }
    {
        // Four layouts, one per copy entry, whether or not the multisampled ones are built.
        const RenderTargetCopyDescriptorSet set(nullptr);
        // Each layout moves into the entry that takes it. With one sample the two MS layouts are
        // not taken and are freed at the end of this block.
        auto depthToColorLayout = b.layout(4, Pixel, {&set});
        auto depthToColorMSLayout = b.layout(4, Pixel, {&set});
        auto colorToDepthLayout = b.layout(4, Pixel, {&set});
        auto colorToDepthMSLayout = b.layout(4, Pixel, {&set});

        const ruzid::RenderGraphicsPipelineDesc toColor = fullScreen(colorFormat);
        b.graphics(rtCopyDepthToColor, "rtCopyDepthToColor", "RtCopyDepthToColorPS", toColor,
                   std::move(depthToColorLayout));
        if (depthToColorMS != nullptr) {
            b.graphics(rtCopyDepthToColorMS, "rtCopyDepthToColorMS", depthToColorMS, multisampled,
                       std::move(depthToColorMSLayout));
        }
        // The colour target stays declared beside the depth target (the depth targets
        // carry a dummy colour attachment).
        ruzid::RenderGraphicsPipelineDesc toDepth = toColor;
        writeDepth(toDepth);
        b.graphics(rtCopyColorToDepth, "rtCopyColorToDepth", "RtCopyColorToDepthPS", toDepth,
                   std::move(colorToDepthLayout));
        if (colorToDepthMS != nullptr) {
            // Starts from `multisampled` and not from `toDepth`, because the pipeline's sample
            // count has to match the targets it draws into.
            ruzid::RenderGraphicsPipelineDesc toDepthMS = multisampled;
            writeDepth(toDepthMS);
            b.graphics(rtCopyColorToDepthMS, "rtCopyColorToDepthMS", colorToDepthMS, toDepthMS,
                       std::move(colorToDepthMSLayout));
        }
    }
    ruzid::RenderGraphicsPipelineDesc blended = multisampled;
    blended.renderTargetBlend[0] = ruzid::RenderBlendDesc::AlphaOver();
    {
        const PostProcessDescriptorSet set(samplerLibrary, nullptr);
        b.graphics(postProcess, "postProcess", "PostProcessPS", blended, b.layout(0, 0, {&set}));
    }
    {
        // The raster pipelines' four sets.
        const RasterDescriptorSetLayouts sets(samplerLibrary, device->getCapabilities());
        // The list order gives the set indices: common 0, textures 1, tmem 2 and framebuffer 3.
        b.graphics(debug, "debug", "DebugPS", blended,
                   b.layout(0, 0, {&sets.common, &sets.textures, &sets.tmem, &sets.framebuffer}));
    }
    {
        const RSPVertexTestZDescriptorSet testZ(nullptr);
        const FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
        // Both variants are made on each call, whatever the count; choosing between them is left
        // to the user of the library.
        b.compute(rspVertexTestZ, "rspVertexTestZ", "RSPVertexTestZCS", b.layout(24, Compute, {&testZ, &framebuffer}));
        b.compute(rspVertexTestZMS, "rspVertexTestZMS", "RSPVertexTestZCSMS",
                  b.layout(24, Compute, {&testZ, &framebuffer}));
    }
    // The target here is single-sampled: the samples are read from the source texture by a shader
    // chosen for that count, so only the shader name differs between 2, 4 and 8.
    if (resolve != nullptr) {
        const TextureCopyDescriptorSet set(nullptr);
        b.graphics(textureResolve, "textureResolve", resolve, fullScreen(colorFormat), b.layout(16, Pixel, {&set}));
    }
    return b.allMade;
}

} // namespace VE64
