/*
 * Draws a list of vertices with the raster shaders into an offscreen target and returns its texels
 * as floats. drawRaster fills in what the draw leaves unset, uploads the records into four
 * descriptor sets, obtains a pipeline, records one command list and reads the target back. The
 * pipeline is the draw's own, a cached one for the dynamic form, or one built for this call with
 * the draw's words folded into its shaders. Samplers, layout and dynamic pipelines stay in the
 * cache between calls.
 */
#include "test_support/gpu_raster_rig.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "re-spirv/re-spirv.h"
#include "render/ve64_descriptor_sets.h"
#include "render/ve64_embedded_shaders.h"
#include "ruzid/render_builders.h"

namespace test_support {

using namespace ruzid;

namespace {

// This id has to match the shaders' declaration. Ids 0 to 4 are the draw words that rasterShader
// folds in; this one is left to pipeline creation.
constexpr uint32_t SpecIdTextureArrayLength = 5;

// The module of an embedded shader, specialised with the five draw words when asked.
std::unique_ptr<RenderShader> rasterShader(RenderDevice* device, const char* name, const interop::RenderParams* words) {
    const VE64::EmbeddedShader* embedded = VE64::findEmbeddedShader(name);
    if (embedded == nullptr) {
        ADD_FAILURE() << "no embedded shader " << name;
        return nullptr;
    }
    const uint8_t* blob = embedded->blob(RenderShaderFormat::SPIRV);
    uint64_t size = embedded->blobSize(RenderShaderFormat::SPIRV);
    std::vector<uint8_t> specialised;
    if (words != nullptr) {
        respv::Shader shader(blob, size);
        if (!shader.parsed()) {
            ADD_FAILURE() << name << " does not parse";
            return nullptr;
        }
        // The position of each word is fixed by its id, and the count passed below has to match
        // this list.
        const respv::SpecConstant constants[] = {
            {0, {words->omL}}, {1, {words->omH}}, {2, {words->ccL}}, {3, {words->ccH}}, {4, {words->flags}}};
        if (!respv::Optimizer::run(shader, constants, 5, specialised)) {
            ADD_FAILURE() << name << " does not specialise";
            return nullptr;
        }
        // The pointer now leads into specialised, which is declared outside this block so that it
        // is still alive for createShader.
        blob = specialised.data();
        size = specialised.size();
    }
    return device->createShader(blob, size, embedded->entryPoint, RenderShaderFormat::SPIRV);
}

} // namespace

// The one source of the array's length: the texture sets and the specialisation constant both take
// it from here, and they have to agree.
uint32_t GpuRasterTest::textureArrayLength() const {
    return VE64::textureArrayLayout(device->getCapabilities()).length;
}

// Texels come back in row order, width * height of them, with channels scaled to 0..1. An empty
// vector means that setup failed and a test failure has been recorded.
std::vector<interop::float4> GpuRasterTest::drawRaster(const RasterDraw& draw, RasterForm form) {
    const bool dynamic = form == RasterForm::Dynamic;
    // Bit 3 of the flags chooses between the two specialised shader pairs: flags 0x7 takes the
    // flat pair, 0x8 the other. The dynamic form has one pair and ignores this.
    const bool flat = (draw.words.flags & 8u) == 0u;
    // Sample depths switch the pixel shader and the background depth image to their multisampled
    // forms; the colour target is created the same way in both cases.
    const bool multisampled = !draw.sampleDepths.empty();
    const uint32_t length = textureArrayLength();

    if (cache == nullptr) {
        cache = std::make_unique<Cache>();
        // The samplers are set up first because the layout is created from them.
        cache->samplers.setup(device);
        cache->layout = VE64::createRasterPipelineLayout(device, cache->samplers);
    }
    // A draw that brings its own pipeline must bring the matching layout and samplers too. The
    // samplers pointer is dereferenced at once, so it can't be null.
    const bool external = draw.pipeline != nullptr;
    const VE64::SamplerLibrary& samplers = external ? *draw.samplers : cache->samplers;
    const RenderPipelineLayout* layout = external ? draw.layout : cache->layout.get();
    if (layout == nullptr) {
        ADD_FAILURE() << "no raster pipeline layout";
        return {};
    }

    // Records.
    interop::RenderIndices indices = draw.indices;
    // A count of zero means unset. It is taken from the draw's own list, so the padding tiles
    // added further down are not counted.
    if (indices.rdpTileCount == 0) {
        indices.rdpTileCount = uint32_t(draw.rdpTiles.size());
    }
    interop::FramebufferParams framebuffer = draw.framebuffer;
    // A zero x marks the whole pair as unset, here and for the scale below, so a y given without
    // an x is overwritten.
    if (framebuffer.resolution.x == 0.0f) {
        framebuffer.resolution = {float(draw.width), float(draw.height)};
    }
    if (framebuffer.resolutionScale.x == 0.0f) {
        framebuffer.resolutionScale = {1.0f, 1.0f};
    }
    // The draw's records sit at instance 1 and render index 1, so index 0 catches a
    // shader that reads the wrong element.
    std::vector<interop::RDPParams> rdp(2, draw.rdp);
    rdp[0] = interop::RDPParams{};
    // Set before the records are copied, so that the render indices at index 1 lead the shader on
    // to the RDP parameters at index 1.
    indices.instanceIndex = 1;
    std::vector<interop::RenderIndices> renderIndices(2, indices);
    renderIndices[0] = interop::RenderIndices{};
    std::vector<interop::RenderParams> words(2, draw.words);
    words[0] = interop::RenderParams{};
    std::vector<interop::RDPTile> rdpTiles = draw.rdpTiles;
    std::vector<interop::GPUTile> gpuTiles = draw.gpuTiles;
    // Both lists are padded to at least two zeroed tiles, so a draw without tiles still gives the
    // structured buffers some content.
    rdpTiles.resize(std::max<size_t>(rdpTiles.size(), 2));
    gpuTiles.resize(std::max<size_t>(gpuTiles.size(), 2));

    VE64::FramebufferRendererDescriptorCommonSet common(samplers, device->getCapabilities().raytracing, device);
    const ShaderResource frameBuffer =
        rawBuffer(RenderDescriptorRangeType::CONSTANT_BUFFER, &draw.frame, sizeof(interop::FrameParams));
    const ShaderResource rdpBuffer = structured(rdp);
    const ShaderResource rdpTileBuffer = structured(rdpTiles);
    const ShaderResource gpuTileBuffer = structured(gpuTiles);
    const ShaderResource indicesBuffer = structured(renderIndices);
    const ShaderResource wordsBuffer = structured(words);
    common.get()->setBuffer(common.FrParams, frameBuffer.buffer);
    common.get()->setBuffer(common.instanceRDPParams, rdpBuffer.buffer);
    common.get()->setBuffer(common.RDPTiles, rdpTileBuffer.buffer);
    common.get()->setBuffer(common.GPUTiles, gpuTileBuffer.buffer);
    common.get()->setBuffer(common.instanceRenderIndices, indicesBuffer.buffer);
    common.get()->setBuffer(common.DynamicRenderParams, wordsBuffer.buffer);

    const VE64::TextureArrayLayout arrayLayout = VE64::textureArrayLayout(device->getCapabilities());
    VE64::FramebufferRendererDescriptorTextureSet textureSet(device, arrayLayout, length);
    VE64::FramebufferRendererDescriptorTextureSet tmemSet(device, arrayLayout, length);
    std::vector<ShaderResource> textures;
    for (const RasterTexture& texture : draw.textures) {
        textures.push_back(image2D(texture.width, texture.height, RenderFormat::R8G8B8A8_UNORM, texture.rgba.data()));
    }
    // The slot loop below falls back on element 0, so neither this list nor the TMEM list may stay
    // empty.
    if (textures.empty()) {
        const uint8_t white[4] = {255, 255, 255, 255};
        textures.push_back(image2D(1, 1, RenderFormat::R8G8B8A8_UNORM, white));
    }
    std::vector<ShaderResource> tmem;
    for (const auto& bytes : draw.tmem) {
        tmem.push_back(image1D(4096, RenderFormat::R8_UINT, bytes.data()));
    }
    if (tmem.empty()) {
        tmem.push_back(image1D(4096, RenderFormat::R8_UINT, nullptr));
    }
    // Every slot of both arrays gets a descriptor, used or not. With two textures, slots 0 and 1
    // get their own and slot 2 onwards repeat the first. Textures beyond the array's length are
    // not bound.
    for (uint32_t slot = 0; slot < length; slot++) {
        const ShaderResource& texture = slot < textures.size() ? textures[slot] : textures[0];
        textureSet.get()->setTexture(textureSet.gTextures + slot, texture.texture, RenderTextureLayout::SHADER_READ);
        const ShaderResource& memory = slot < tmem.size() ? tmem[slot] : tmem[0];
        tmemSet.get()->setTexture(tmemSet.gTextures + slot, memory.texture, RenderTextureLayout::SHADER_READ);
    }

    VE64::FramebufferRendererDescriptorFramebufferSet framebufferSet(device);
    const ShaderResource fbParams =
        rawBuffer(RenderDescriptorRangeType::CONSTANT_BUFFER, &framebuffer, sizeof(interop::FramebufferParams));
    framebufferSet.get()->setBuffer(framebufferSet.FbParams, fbParams.buffer);
    ShaderResource background;
    // The sample depths replace backgroundDepth entirely; without them each pixel of the image
    // holds that one value.
    if (multisampled) {
        background = fourSampleDepthRow(draw.sampleDepths, 0.0f);
    } else {
        const std::vector<float> depths(size_t(draw.width) * draw.height, draw.backgroundDepth);
        background = image2D(draw.width, draw.height, RenderFormat::R32_FLOAT, depths.data());
    }
    // The set also has a colour slot to fill, and the first texture stands in for it.
    framebufferSet.get()->setTexture(framebufferSet.gColor, textures[0].texture, RenderTextureLayout::SHADER_READ);
    framebufferSet.get()->setTexture(framebufferSet.gBackgroundDepth, background.texture,
                                     RenderTextureLayout::SHADER_READ);

    // Shaders and pipeline.
    const char* vertexName = dynamic ? "RasterVSDynamic" : flat ? "RasterVSSpecConstantFlat" : "RasterVSSpecConstant";
    // The dynamic test comes first, so the flat bit matters just to the specialised form. Flags 0
    // with sample depths, for example, give RasterVSSpecConstantFlat and
    // RasterPSSpecConstantFlatMS; the vertex shader has no multisampled form.
    const char* pixelName = dynamic ? (multisampled ? "RasterPSDynamicMS" : "RasterPSDynamic")
                            : flat  ? (multisampled ? "RasterPSSpecConstantFlatMS" : "RasterPSSpecConstantFlat")
                                    : (multisampled ? "RasterPSSpecConstantMS" : "RasterPSSpecConstant");
    const RenderFormat format = draw.hdr ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    // The target format is part of a pipeline, so HDR needs a key of its own. The vertex shader
    // needs no place in the key, as the cached pipelines all use the dynamic one.
    const std::string pipelineKey = std::string(pixelName) + (draw.hdr ? " HDR" : "");
    const RenderSpecConstant specConstants[] = {{SpecIdTextureArrayLength, length}};
    const RenderInputSlot slot{0, sizeof(RasterVertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, uint32_t(offsetof(RasterVertex, position))},
        {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 0, uint32_t(offsetof(RasterVertex, texcoord))},
        {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 0, uint32_t(offsetof(RasterVertex, color))}};
    // The description points at local arrays and shaders, which therefore have to live until
    // createGraphicsPipeline returns.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.depthClipEnabled = true;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = format;
    // Colour is blended by the alpha of the pixel shader's second output, while the target's alpha
    // is replaced by the first output's. With a second alpha of 0.25, white over black gives 0.25
    // in the colour channels.
    desc.renderTargetBlend[0] = {true,
                                 RenderBlend::SRC1_ALPHA,
                                 RenderBlend::INV_SRC1_ALPHA,
                                 RenderBlendOperation::ADD,
                                 RenderBlend::ONE,
                                 RenderBlend::ZERO,
                                 RenderBlendOperation::ADD};
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    desc.specConstants = specConstants;
    desc.specConstantsCount = 1;
    // Owns a pipeline built for this call alone. It is declared at this level so that it outlives
    // the command list that uses it.
    std::unique_ptr<RenderPipeline> specialisedPipeline;
    const RenderPipeline* pipeline = nullptr;
    if (external) {
        pipeline = draw.pipeline;
    } else if (dynamic && cache->dynamicPipelines.count(pipelineKey) != 0) {
        pipeline = cache->dynamicPipelines[pipelineKey].get();
    } else {
        // The dynamic shaders get no words here, as they read them from the DynamicRenderParams
        // buffer.
        const auto vertexShader = rasterShader(device, vertexName, dynamic ? nullptr : &draw.words);
        const auto pixelShader = rasterShader(device, pixelName, dynamic ? nullptr : &draw.words);
        if (vertexShader == nullptr || pixelShader == nullptr) {
            return {};
        }
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = pixelShader.get();
        // The reference picks the owner: the cache for a dynamic pipeline, the local pointer for a
        // specialised one. A failed dynamic build leaves a null entry under its key, so later
        // calls with that key report the failure without building again.
        std::unique_ptr<RenderPipeline>& made = dynamic ? cache->dynamicPipelines[pipelineKey] : specialisedPipeline;
        made = device->createGraphicsPipeline(desc);
        pipeline = made.get();
    }
    if (pipeline == nullptr) {
        ADD_FAILURE() << "no raster pipeline for " << pixelName;
        return {};
    }

    // The triangle.
    std::vector<RasterVertex> vertices = draw.vertices;
    // The default triangle has legs twice the target's size, in pixels, and so covers every pixel
    // centre. On a 4x4 target the corners are (0, 0), (8, 0) and (0, 8), and the last centre,
    // (3.5, 3.5), adds up to 7, inside the long edge at 8. Texture coordinates equal the pixel
    // position.
    if (vertices.empty()) {
        const float w = float(draw.width) * 2.0f;
        const float h = float(draw.height) * 2.0f;
        vertices = {{{0.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f}, draw.shade},
                    {{w, 0.0f, 0.5f, 1.0f}, {w, 0.0f}, draw.shade},
                    {{0.0f, h, 0.5f, 1.0f}, {0.0f, h}, draw.shade}};
        // Swapping two corners reverses the winding and leaves the covered area as it was.
        if (!draw.frontFacing) {
            std::swap(vertices[1], vertices[2]);
        }
    }
    const size_t vertexBytes = vertices.size() * sizeof(RasterVertex);
    const auto vertexBuffer =
        device->createBuffer(RenderBufferDesc::UploadBuffer(vertexBytes, RenderBufferFlag::VERTEX));
    std::memcpy(vertexBuffer->map(), vertices.data(), vertexBytes);
    vertexBuffer->unmap();
    // The three-slot form: one buffer per attribute.
    std::vector<std::unique_ptr<RenderBuffer>> slotBuffers;
    std::vector<RenderVertexBufferView> slotViews;
    const RenderInputSlot slots[] = {{0, sizeof(interop::float4), RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {1, sizeof(interop::float2), RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {2, sizeof(interop::float4), RenderInputSlotClassification::PER_VERTEX_DATA}};
    // A pipeline brought by the draw reads three vertex slots, so the interleaved vertices are
    // split up. The texcoord of vertex 2, for example, goes to byte 16 of the second buffer, its
    // stride being 8.
    if (external) {
        const size_t offsets[] = {offsetof(RasterVertex, position), offsetof(RasterVertex, texcoord),
                                  offsetof(RasterVertex, color)};
        for (uint32_t s = 0; s < 3; s++) {
            const size_t bytes = vertices.size() * slots[s].stride;
            slotBuffers.push_back(
                device->createBuffer(RenderBufferDesc::UploadBuffer(bytes, RenderBufferFlag::VERTEX)));
            auto* mapped = static_cast<uint8_t*>(slotBuffers.back()->map());
            for (size_t v = 0; v < vertices.size(); v++) {
                std::memcpy(mapped + v * slots[s].stride, reinterpret_cast<const uint8_t*>(&vertices[v]) + offsets[s],
                            slots[s].stride);
            }
            slotBuffers.back()->unmap();
            slotViews.push_back({RenderBufferReference(slotBuffers.back().get()), uint32_t(bytes)});
        }
    }

    const ShaderResource target = renderTarget(draw.width, draw.height, format);
    const RenderTexture* attachments[] = {target.texture};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    ShaderResource depthTarget;
    // Such a pipeline is also given a depth attachment, which the pipelines built here do without.
    if (external) {
        depthTarget = renderTarget(draw.width, draw.height, RenderFormat::D32_FLOAT);
        framebufferDesc.depthAttachment = depthTarget.texture;
    }
    const auto gpuFramebuffer = device->createFramebuffer(framebufferDesc);
    {
        // Recording is confined to this scope, which closes before the target is read back.
        // Whatever the list refers to is declared outside it and so outlives it.
        VE64::RenderWorkerExecution execution(worker.get());
        RenderCommandList* list = worker->commandList.get();
        const RenderTextureBarrier toWrite[] = {{target.texture, RenderTextureLayout::COLOR_WRITE},
                                                {depthTarget.texture, RenderTextureLayout::DEPTH_WRITE}};
        // The depth entry counts just for a pipeline brought by the draw; otherwise depthTarget is
        // empty and must not reach the barrier.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toWrite, external ? 2 : 1);
        list->setFramebuffer(gpuFramebuffer.get());
        const RenderViewport viewport{0.0f, 0.0f, float(draw.width), float(draw.height), 0.0f, 1.0f};
        const RenderRect scissor{0, 0, int32_t(draw.width), int32_t(draw.height)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        // The clear colour is what the blend finds under the triangle, and what remains where
        // custom vertices leave pixels uncovered.
        list->clearColor(0, {draw.clearColor[0], draw.clearColor[1], draw.clearColor[2], draw.clearColor[3]});
        if (external) {
            // Cleared to the far end of the viewport's 0..1 depth range; the default triangle lies
            // at 0.5.
            list->clearDepthStencil(true, false, 1.0f, 0);
        }
        list->setPipeline(pipeline);
        list->setGraphicsPipelineLayout(layout);
        // The set numbers follow the raster pipeline layout: common records, textures, TMEM,
        // framebuffer.
        list->setGraphicsDescriptorSet(common.get(), 0);
        list->setGraphicsDescriptorSet(textureSet.get(), 1);
        list->setGraphicsDescriptorSet(tmemSet.get(), 2);
        list->setGraphicsDescriptorSet(framebufferSet.get(), 3);
        interop::RasterParams push;
        // Selects the records placed at index 1 above, not the zeroed ones at index 0.
        push.renderIndex = 1;
        // A scale of one and no offset keep vertex positions in target pixels, as the default
        // triangle assumes.
        push.screenScale = {1.0f, 1.0f};
        push.screenOffset = {0.0f, 0.0f};
        list->setGraphicsPushConstants(0, &push);
        const RenderVertexBufferView view{RenderBufferReference(vertexBuffer.get()), uint32_t(vertexBytes)};
        // The slots passed here have to match the vertex input the pipeline was created with:
        // three separate buffers or one interleaved buffer.
        if (external) {
            list->setVertexBuffers(0, slotViews.data(), 3, slots);
        } else {
            list->setVertexBuffers(0, &view, 1, &slot);
        }
        list->drawInstanced(uint32_t(vertices.size()), 1, 0, 0);
        RenderTextureBarrier toRead{target.texture, RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    }

    std::vector<interop::float4> texels(size_t(draw.width) * draw.height);
    // The element type read back has to match the target's format. Each texel is four consecutive
    // values, so pixel (x, y) starts at (y * width + x) * 4, and the largest value, 65535 or 255,
    // maps to 1.0.
    if (draw.hdr) {
        const std::vector<uint16_t> values = readImage<uint16_t>(target);
        for (size_t i = 0; i < texels.size(); i++) {
            texels[i] = {values[i * 4] / 65535.0f, values[i * 4 + 1] / 65535.0f, values[i * 4 + 2] / 65535.0f,
                         values[i * 4 + 3] / 65535.0f};
        }
    } else {
        const std::vector<uint8_t> values = readImage<uint8_t>(target);
        for (size_t i = 0; i < texels.size(); i++) {
            texels[i] = {values[i * 4] / 255.0f, values[i * 4 + 1] / 255.0f, values[i * 4 + 2] / 255.0f,
                         values[i * 4 + 3] / 255.0f};
        }
    }
    return texels;
}

} // namespace test_support
