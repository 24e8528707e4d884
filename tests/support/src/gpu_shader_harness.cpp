/*
 * Runs one embedded shader at a time on a Vulkan device and reads back what it wrote. The
 * fixture's factory methods create buffers, images and samplers, keep ownership in its vectors,
 * and hand out plain pointers that stay valid until TearDown. dispatch and drawFullScreen both go
 * through bindShader, which matches those resources by name to the shader's catalogue row and
 * builds the pipeline layout and descriptor sets. Images have to be in the layout their descriptor
 * declares, so upload and drawFullScreen leave them ready for the next shader, and readImageBytes
 * puts back the layout it found.
 */
#include "test_support/gpu_shader_harness.h"

#include <algorithm>
#include <sstream>
#include <tuple>

#include "render/ve64_embedded_shaders.h"
#include "ruzid/render_builders.h"
#include "shared/ve64_gpu_records.h"

namespace test_support {

using namespace ruzid;

namespace {

// One parsed catalogue entry. The name is the key that bindShader looks up in the test's resource
// map.
struct CatalogueBinding {
    uint32_t set = 0;
    uint32_t binding = 0;
    std::string name;
};

// "0.1 gInput, 1.2 gBackgroundDepth" in set and binding order.
std::vector<CatalogueBinding> bindingsOf(const char* text) {
    std::vector<CatalogueBinding> entries;
    std::stringstream stream(text);
    std::string entry;
    while (std::getline(stream, entry, ',')) {
        CatalogueBinding b;
        char dot = 0;
        std::stringstream fields(entry);
        // Number extraction stops at the dot, so "0.1 gInput" gives set 0, binding 1 and the name
        // gInput. The space left after a comma is skipped as leading whitespace. An entry that
        // does not parse this way is dropped without a failure.
        if (fields >> b.set >> dot >> b.binding >> b.name) {
            entries.push_back(b);
        }
    }
    // bindShader depends on this order: it takes the highest set number from the last entry and
    // numbers descriptors by their position within a set.
    std::sort(entries.begin(), entries.end(), [](const CatalogueBinding& a, const CatalogueBinding& b) {
        return std::tie(a.set, a.binding) < std::tie(b.set, b.binding);
    });
    return entries;
}

// D32_FLOAT is the one format treated as depth here. It decides the target flag in renderTarget
// and the copy aspect in readImageBytes, so a second depth format has to be added here first.
bool isDepth(RenderFormat format) { return format == RenderFormat::D32_FLOAT; }

// Chooses between setBuffer and the sampler or texture calls in bindShader. The switch has no
// default, so a compiler that warns about unhandled enumerators can point here when a kind is
// added.
bool isBuffer(RenderDescriptorRangeType kind) {
    switch (kind) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return true;
    case RenderDescriptorRangeType::UNKNOWN:
    case RenderDescriptorRangeType::TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::SAMPLER:
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return false;
    }
    return false;
}

// The pipeline layout and descriptor sets of one shader, from its catalogue row.
struct BoundShader {
    // Not owned. It points at the catalogue row, which the callers read again for group size and
    // push constant size.
    const VE64::EmbeddedShader* embedded = nullptr;
    std::unique_ptr<RenderShader> shader;
    std::unique_ptr<RenderPipelineLayout> layout;
    // Position equals set number, because bindShader creates an entry even for a set number that
    // no binding uses.
    std::vector<std::unique_ptr<RenderDescriptorSet>> sets;
};

// Returns false after recording a test failure, and the callers then stop before they create a
// pipeline. The stage is used for the push constant range.
bool bindShader(RenderDevice* device, const char* name, const ShaderResources& resources, RenderShaderStageFlags stage,
                BoundShader& bound) {
    bound.embedded = VE64::findEmbeddedShader(name);
    if (bound.embedded == nullptr) {
        // ADD_FAILURE does not leave the function, so the return below is what prevents the null
        // row from being read.
        ADD_FAILURE() << "no embedded shader " << name;
        return false;
    }
    bound.shader = device->createShader(bound.embedded->blob(RenderShaderFormat::SPIRV),
                                        bound.embedded->blobSize(RenderShaderFormat::SPIRV), bound.embedded->entryPoint,
                                        RenderShaderFormat::SPIRV);
    const std::vector<CatalogueBinding> entries = bindingsOf(bound.embedded->bindings);
    // Sets are counted from zero up to the highest one used. "0.1 gInput, 1.2 gBackgroundDepth"
    // ends in set 1 and gives 2, while bindings in sets 0 and 2 alone would give 3, with an empty
    // set in the middle.
    const uint32_t setCount = entries.empty() ? 0 : entries.back().set + 1;
    std::vector<std::unique_ptr<RenderDescriptorSetBuilder>> builders;
    std::vector<std::vector<const ShaderResource*>> bySet(setCount);
    for (uint32_t set = 0; set < setCount; set++) {
        builders.push_back(std::make_unique<RenderDescriptorSetBuilder>());
        builders.back()->begin();
    }
    for (const CatalogueBinding& entry : entries) {
        // The catalogue drives the lookup, so a resource the shader does not list is ignored,
        // whereas a listed name missing from the map fails the test.
        const auto found = resources.find(entry.name);
        if (found == resources.end()) {
            ADD_FAILURE() << name << " needs a resource named " << entry.name;
            return false;
        }
        // Each entry becomes a range of one descriptor, and the resource is appended to bySet in
        // the same step. That keeps the builder's range order and the bySet order identical, which
        // the descriptor writes below need.
        builders[entry.set]->addRange({found->second.kind, 1, entry.binding, nullptr});
        bySet[entry.set].push_back(&found->second);
    }
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    if (bound.embedded->pushConstantsSize != 0) {
        layoutBuilder.addPushConstant(0, 0, bound.embedded->pushConstantsSize, stage);
    }
    for (auto& builder : builders) {
        // The loop runs in set order, so the position of each set in the layout matches the index
        // used when it is bound.
        builder->end();
        layoutBuilder.addDescriptorSet(*builder);
    }
    layoutBuilder.end();
    bound.layout = layoutBuilder.create(device);
    for (uint32_t set = 0; set < setCount; set++) {
        bound.sets.push_back(builders[set]->create(device));
        // The index is the position in the set and not the shader's binding number: in "1.2
        // gBackgroundDepth" the binding is 2, but as the sole entry of set 1 its index is 0.
        for (uint32_t index = 0; index < bySet[set].size(); index++) {
            const ShaderResource& r = *bySet[set][index];
            if (isBuffer(r.kind)) {
                // The view is filled in by formattedBuffer; resources that come straight from
                // rawBuffer do not set it.
                bound.sets.back()->setBuffer(index, r.buffer, 0, nullptr, r.view);
            } else if (r.kind == RenderDescriptorRangeType::SAMPLER) {
                bound.sets.back()->setSampler(index, r.sampler);
            } else {
                // The declared layout has to agree with the real one. image2D leaves storage
                // images in GENERAL and others in SHADER_READ, and drawFullScreen leaves its
                // targets in SHADER_READ.
                bound.sets.back()->setTexture(index, r.texture,
                                              r.kind == RenderDescriptorRangeType::READ_WRITE_TEXTURE
                                                  ? RenderTextureLayout::GENERAL
                                                  : RenderTextureLayout::SHADER_READ);
            }
        }
    }
    return true;
}

} // namespace

// The base class runs first because the worker is built on its device. With no device the worker
// stays null, so the methods that record commands cannot be used.
void GpuShaderTest::SetUp() {
    SharedVulkanDevice::SetUp();
    if (device != nullptr) {
        worker = std::make_unique<VE64::RenderWorker>(device, "Shader Test", RenderCommandListType::DIRECT);
    }
}

// The worker is released before the resources its commands used, and the views before the buffers
// they were created from.
void GpuShaderTest::TearDown() {
    worker.reset();
    views.clear();
    buffers.clear();
    textures.clear();
    samplers.clear();
}

// The static cast is unchecked and ties the harness to the Vulkan backend. The reference lives as
// long as the buffer.
const RenderBufferDesc& GpuShaderTest::bufferDesc(const RenderBuffer* buffer) {
    return static_cast<const VulkanBuffer*>(buffer)->desc;
}

// Creates a CPU-writable buffer that needs no staging copy. It carries the storage, formatted and
// constant usage flags together, so one path serves the different buffer kinds.
ShaderResource GpuShaderTest::rawBuffer(RenderDescriptorRangeType kind, const void* data, size_t size) {
    // Vulkan refuses empty buffers; four bytes stand for an empty array.
    const size_t allocated = std::max<size_t>(size, 4);
    buffers.push_back(device->createBuffer(
        RenderBufferDesc::UploadBuffer(allocated, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS |
                                                      RenderBufferFlag::FORMATTED | RenderBufferFlag::CONSTANT)));
    void* mapped = buffers.back()->map();
    // Clearing first gives null data and padding a known value: three bytes of input occupy four,
    // the last being zero, and an empty array reads as four zero bytes.
    std::memset(mapped, 0, allocated);
    if (data != nullptr && size != 0) {
        std::memcpy(mapped, data, size);
    }
    buffers.back()->unmap();
    ShaderResource r;
    r.kind = kind;
    // The fixture keeps ownership. Later growth of the vector moves the unique_ptr and not the
    // buffer, so this pointer stays valid.
    r.buffer = buffers.back().get();
    return r;
}

// Builds on rawBuffer and adds the typed view that a formatted descriptor needs. The format
// applies to the view alone; the bytes are stored as given.
ShaderResource GpuShaderTest::formattedBuffer(const void* data, size_t size, RenderFormat format, bool readWrite) {
    ShaderResource r = rawBuffer(readWrite ? RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER
                                           : RenderDescriptorRangeType::FORMATTED_BUFFER,
                                 data, size);
    views.push_back(r.buffer->createBufferFormattedView(format));
    r.view = views.back().get();
    return r;
}

// Fills the whole image through a staging buffer and leaves it in the given layout. Null bytes
// fill it with zeros; otherwise the caller must supply the full tightly packed size.
void GpuShaderTest::upload(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height,
                           const void* bytes, RenderTextureLayout layout) {
    // The cast comes first so that the product is computed in size_t. A 4 by 2 image of R32_FLOAT
    // needs 4 * 2 * 4 = 32 bytes.
    const size_t size = size_t(width) * height * RenderFormatSize(format);
    auto staging = device->createBuffer(RenderBufferDesc::UploadBuffer(size));
    void* mapped = staging->map();
    std::memset(mapped, 0, size);
    if (bytes != nullptr) {
        std::memcpy(mapped, bytes, size);
    }
    staging->unmap();
    // Declared after the staging buffer and therefore destroyed before it, so the copy's source
    // outlives this execution scope.
    VE64::RenderWorkerExecution execution(worker.get());
    RenderCommandList* list = worker->commandList.get();
    RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // The last argument is the row width. Passing the image width means rows follow each other
    // without padding.
    list->copyTextureRegion(
        RenderTextureCopyLocation::OfSubresource(texture),
        RenderTextureCopyLocation::OfPlacedFootprint(staging.get(), format, width, height, 1, width));
    RenderTextureBarrier toUse{texture, layout};
    // Both stages are named because the image may next be read by a dispatch or by a draw.
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toUse, 1);
}

// The storage flag changes three things together: the usage flags, the layout after upload and the
// descriptor kind. They must agree, or bindShader would declare a layout the image is not in.
ShaderResource GpuShaderTest::image2D(uint32_t width, uint32_t height, RenderFormat format, const void* bytes,
                                      bool storage) {
    const RenderTextureFlags flags = storage ? RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS : 0;
    textures.push_back(device->createTexture(RenderTextureDesc::Texture2D(width, height, 1, format, flags)));
    upload(textures.back().get(), format, width, height, bytes,
           storage ? RenderTextureLayout::GENERAL : RenderTextureLayout::SHADER_READ);
    ShaderResource r;
    r.kind = storage ? RenderDescriptorRangeType::READ_WRITE_TEXTURE : RenderDescriptorRangeType::TEXTURE;
    r.texture = textures.back().get();
    return r;
}

// Starts from a 2D description of height 1 and changes just the dimension, so upload can treat the
// image as a single row.
ShaderResource GpuShaderTest::image1D(uint32_t width, RenderFormat format, const void* bytes) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, 1, 1, format);
    desc.dimension = RenderTextureDimension::TEXTURE_1D;
    textures.push_back(device->createTexture(desc));
    upload(textures.back().get(), format, width, 1, bytes, RenderTextureLayout::SHADER_READ);
    ShaderResource r;
    r.kind = RenderDescriptorRangeType::TEXTURE;
    r.texture = textures.back().get();
    return r;
}

// One filter serves both minification and magnification. Coordinates outside the image clamp to
// its edge.
ShaderResource GpuShaderTest::sampler(RenderFilter filter) {
    RenderSamplerDesc desc;
    desc.minFilter = desc.magFilter = filter;
    desc.mipmapMode = RenderMipmapMode::NEAREST;
    desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
    samplers.push_back(device->createSampler(desc));
    ShaderResource r;
    r.kind = RenderDescriptorRangeType::SAMPLER;
    r.sampler = samplers.back().get();
    return r;
}

// The contents are undefined until drawFullScreen clears and draws them, since nothing is uploaded
// here. The kind is TEXTURE so that the same value can be passed to a later shader as an input
// once it has been drawn.
ShaderResource GpuShaderTest::renderTarget(uint32_t width, uint32_t height, RenderFormat format, uint32_t samples) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(
        width, height, 1, format, isDepth(format) ? RenderTextureFlag::DEPTH_TARGET : RenderTextureFlag::RENDER_TARGET);
    desc.multisampling.sampleCount = samples;
    textures.push_back(device->createTexture(desc));
    ShaderResource r;
    r.kind = RenderDescriptorRangeType::TEXTURE;
    r.texture = textures.back().get();
    return r;
}

// The counts are thread groups, not pixels: 2 groups of size 8 cover 16 invocations along an axis.
// pushConstants must point at as many bytes as the catalogue row states, and is not read when that
// size is zero.
void GpuShaderTest::dispatch(const char* shader, const ShaderResources& resources, const void* pushConstants,
                             uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) {
    BoundShader bound;
    if (!bindShader(device, shader, resources, RenderShaderStageFlag::COMPUTE, bound)) {
        return;
    }
    RenderComputePipelineDesc desc;
    desc.pipelineLayout = bound.layout.get();
    desc.computeShader = bound.shader.get();
    desc.threadGroupSizeX = bound.embedded->groupSize[0];
    desc.threadGroupSizeY = bound.embedded->groupSize[1];
    desc.threadGroupSizeZ = bound.embedded->groupSize[2];
    auto pipeline = device->createComputePipeline(desc);
    // A failed ASSERT returns from this function, so nothing is recorded with a null pipeline.
    ASSERT_NE(pipeline, nullptr) << shader;
    // Declared last so that it is destroyed first, while the pipeline, layout and descriptor sets
    // used by the commands still exist.
    VE64::RenderWorkerExecution execution(worker.get());
    RenderCommandList* list = worker->commandList.get();
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(bound.layout.get());
    for (uint32_t set = 0; set < bound.sets.size(); set++) {
        list->setComputeDescriptorSet(bound.sets[set].get(), set);
    }
    if (bound.embedded->pushConstantsSize != 0) {
        list->setComputePushConstants(0, pushConstants);
    }
    list->dispatch(groupsX, groupsY, groupsZ);
}

// Draws one triangle over the color target and, when given, a depth target. The color target is
// required, since its description supplies the format, sample count and default viewport.
void GpuShaderTest::drawFullScreen(const char* pixelShader, const ShaderResources& resources, const void* pushConstants,
                                   const Draw& draw) {
    BoundShader bound;
    if (!bindShader(device, pixelShader, resources, RenderShaderStageFlag::PIXEL, bound)) {
        return;
    }
    const VE64::EmbeddedShader* fullScreen = VE64::findEmbeddedShader("FullScreenVS");
    auto vertexShader = device->createShader(fullScreen->blob(RenderShaderFormat::SPIRV),
                                             fullScreen->blobSize(RenderShaderFormat::SPIRV), fullScreen->entryPoint,
                                             RenderShaderFormat::SPIRV);
    const RenderTextureDesc& colorDesc = static_cast<const VulkanTexture*>(draw.color.texture)->desc;
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = bound.layout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = bound.shader.get();
    desc.renderTargetFormat[0] = colorDesc.format;
    // ONE and ZERO with ADD keep the shader's output and drop what the target held.
    desc.renderTargetBlend[0] = {false,
                                 RenderBlend::ONE,
                                 RenderBlend::ZERO,
                                 RenderBlendOperation::ADD,
                                 RenderBlend::ONE,
                                 RenderBlend::ZERO,
                                 RenderBlendOperation::ADD};
    desc.renderTargetCount = 1;
    desc.multisampling.sampleCount = colorDesc.multisampling.sampleCount;
    if (draw.depth.texture != nullptr) {
        desc.depthTargetFormat = static_cast<const VulkanTexture*>(draw.depth.texture)->desc.format;
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        // With ALWAYS the comparison cannot reject a fragment, so the depth result does not depend
        // on how the clear value compares.
        desc.depthFunction = RenderComparisonFunction::ALWAYS;
    }
    auto pipeline = device->createGraphicsPipeline(desc);
    ASSERT_NE(pipeline, nullptr) << pixelShader;

    const RenderTexture* attachments[] = {draw.color.texture};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    framebufferDesc.depthAttachment = draw.depth.texture;
    auto framebuffer = device->createFramebuffer(framebufferDesc);

    VE64::RenderWorkerExecution execution(worker.get());
    RenderCommandList* list = worker->commandList.get();
    // This list is reused after the draw with a different layout, so the same targets that enter
    // the write layouts also leave them.
    std::vector<RenderTextureBarrier> toWrite = {{draw.color.texture, RenderTextureLayout::COLOR_WRITE}};
    if (draw.depth.texture != nullptr) {
        toWrite.push_back({draw.depth.texture, RenderTextureLayout::DEPTH_WRITE});
    }
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toWrite.data(), uint32_t(toWrite.size()));
    list->setFramebuffer(framebuffer.get());
    RenderViewport viewport = draw.viewport;
    // A zero width stands for "use the whole target". A test that sets a viewport must therefore
    // give a width other than zero.
    if (viewport.width == 0.0f) {
        viewport = {0.0f, 0.0f, float(colorDesc.width), float(colorDesc.height), 0.0f, 1.0f};
    }
    // The scissor spans the full target even with a smaller viewport. Pixels outside the viewport
    // keep the clear value.
    const RenderRect scissor{0, 0, int32_t(colorDesc.width), int32_t(colorDesc.height)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    list->clearColor(0, {draw.clearColor[0], draw.clearColor[1], draw.clearColor[2], draw.clearColor[3]});
    if (draw.depth.texture != nullptr) {
        list->clearDepthStencil(true, false, draw.clearDepth, 0);
    }
    list->setPipeline(pipeline.get());
    list->setGraphicsPipelineLayout(bound.layout.get());
    for (uint32_t set = 0; set < bound.sets.size(); set++) {
        list->setGraphicsDescriptorSet(bound.sets[set].get(), set);
    }
    if (bound.embedded->pushConstantsSize != 0) {
        list->setGraphicsPushConstants(0, pushConstants);
    }
    // Three vertices and no vertex buffer: the vertex shader has to form the triangle from the
    // vertex index.
    list->drawInstanced(3, 1, 0, 0);
    // Leaves the targets readable, so a test can feed them to the next shader without a barrier of
    // its own.
    for (RenderTextureBarrier& barrier : toWrite) {
        barrier.layout = RenderTextureLayout::SHADER_READ;
    }
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, toWrite.data(),
                   uint32_t(toWrite.size()));
}

// Sample counts are bit flags whose value is the count, so 4 selects four samples. Both formats
// must have it: masks 7 and 5 give 7 & 5 & 4 = 4, but 7 and 3 give 0.
bool GpuShaderTest::hasFourSampleTargets() const {
    return (device->getSampleCountsSupported(RenderFormat::D32_FLOAT) &
            device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 4) != 0;
}

// Makes a one-row, four-sample depth image with one input depth per column. Column 0 is covered
// only in part, so it mixes the drawn depth with the cleared value.
ShaderResource GpuShaderTest::fourSampleDepthRow(const std::vector<float>& depths, float cleared) {
    const uint32_t width = uint32_t(depths.size());
    const std::vector<uint32_t> everywhere(width, 1u);
    ShaderResources fill;
    fill["gDepth"] = image2D(width, 1, RenderFormat::R32_FLOAT, depths.data());
    fill["gBoolean"] = image2D(width, 1, RenderFormat::R32_UINT, everywhere.data());
    Draw draw;
    draw.color = renderTarget(width, 1, RenderFormat::R8G8B8A8_UNORM, 4);
    draw.depth = renderTarget(width, 1, RenderFormat::D32_FLOAT, 4);
    draw.clearDepth = cleared;
    // Pixel x's centre maps to texel floor(x * width / (width - 0.5)) = x.
    draw.viewport = {0.5f, 0.0f, float(width) - 0.5f, 1.0f, 0.0f, 1.0f};
    const interop::FbChangesDrawCommonCB cb{{width, 1}};
    drawFullScreen("FbChangesDrawDepthPS", fill, &cb, draw);
    return draw.depth;
}

// Returns tightly packed rows, so in a 3-pixel-wide image with four bytes per pixel, pixel (1, 1)
// starts at byte (3 + 1) * 4 = 16. The image must be single-sampled, as Vulkan does not copy
// multisampled images to buffers.
std::vector<uint8_t> GpuShaderTest::readImageBytes(RenderTexture* texture) {
    const RenderTextureDesc& desc = static_cast<const VulkanTexture*>(texture)->desc;
    const size_t size = size_t(desc.width) * desc.height * RenderFormatSize(desc.format);
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
    // Taken before the copy barrier below moves the image to another layout.
    const RenderTextureLayout restore = static_cast<const VulkanTexture*>(texture)->textureLayout;
    {
        // The inner block ends this execution before the readback buffer is mapped. Mapping inside
        // the block could read bytes the copy has not yet written.
        VE64::RenderWorkerExecution execution(worker.get());
        auto* list = static_cast<VulkanCommandList*>(worker->commandList.get());
        RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // Zero initialisation leaves the buffer row length at 0, which Vulkan takes as tightly
        // packed.
        VkBufferImageCopy region = {};
        region.imageSubresource = {
            VkImageAspectFlags(isDepth(desc.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT), 0, 0, 1};
        region.imageExtent = {desc.width, desc.height, 1};
        // The layout named here must match the COPY_SOURCE barrier above, because the raw call
        // bypasses the command list's own copy methods.
        vkCmdCopyImageToBuffer(list->vk, static_cast<VulkanTexture*>(texture)->vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
        RenderTextureBarrier back{texture, restore};
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &back, 1);
    }
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), readback->map(), size);
    readback->unmap();
    return bytes;
}

} // namespace test_support
