/*
 * Draws RmlUi geometry through a ruzid device and uploads the textures it samples. A frame runs
 * from start, through the geometry, scissor and transform calls, to end: start maps the vertex and
 * index buffers, each draw appends to them and records one indexed draw, and end unmaps them. With
 * 8 samples the frame goes to a private target, which end resolves and blends onto the caller's
 * framebuffer. Textures go through a separate copy queue, and that work is waited for before a
 * handle enters the table. Named images wait in a concurrent queue until LoadTexture collects
 * them.
 */
#include "ui_renderer_impl.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "render/ve64_embedded_shaders.h"
#include "render/ve64_texture.h"
#include "render/ve64_texture_loading.h"
#include "zorv/runtime/window.h"

namespace recompui {

namespace {

// The pipelines and both private targets share this format. The framebuffer passed to end is drawn
// with the same pipeline, so it has to match too.
constexpr ruzid::RenderFormat target_format = ruzid::RenderFormat::B8G8R8A8_UNORM;
constexpr uint32_t vertex_bytes = sizeof(Rml::Vertex);
constexpr uint32_t index_bytes = sizeof(uint32_t);

// Returns a * b. Vectors are columns, so in multiply(projection, transform) the transform acts
// first; swapping the arguments would apply it in clip space instead.
Rml::Matrix4f multiply(const Rml::Matrix4f& a, const Rml::Matrix4f& b) {
    Rml::Matrix4f result;
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += a(row, k) * b(k, column);
            }
            result(row, column) = sum;
        }
    }
    return result;
}

// A pointer and size that own nothing. The default, null with size 0, is what the functions below
// return for a format they have no shader for.
struct ShaderBlob {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

ShaderBlob vertex_blob(ruzid::RenderShaderFormat format) {
    switch (format) {
    case ruzid::RenderShaderFormat::SPIRV:
        return {InterfaceVSBlobSPIRV, InterfaceVSBlobSPIRV_size};
    case ruzid::RenderShaderFormat::METAL:
        return {InterfaceVSBlobMSL, InterfaceVSBlobMSL_size};
    case ruzid::RenderShaderFormat::UNKNOWN:
    case ruzid::RenderShaderFormat::RESERVED:
        return {};
    }
    return {};
}

ShaderBlob pixel_blob(ruzid::RenderShaderFormat format) {
    switch (format) {
    case ruzid::RenderShaderFormat::SPIRV:
        return {InterfacePSBlobSPIRV, InterfacePSBlobSPIRV_size};
    case ruzid::RenderShaderFormat::METAL:
        return {InterfacePSBlobMSL, InterfacePSBlobMSL_size};
    case ruzid::RenderShaderFormat::UNKNOWN:
    case ruzid::RenderShaderFormat::RESERVED:
        return {};
    }
    return {};
}

} // namespace

// Rounds a row up to the next multiple of 256 bytes, the row alignment used for buffer-to-texture
// copies. A row of 400 bytes leaves a remainder of 144, so the padding is 112 and the padded row
// 512; a row of 512 gets no padding.
void CalculateTextureRowWidthPadding(uint32_t row_bytes, uint32_t& padded_row_bytes, uint32_t& padding) {
    constexpr uint32_t alignment = 256;
    const uint32_t remainder = row_bytes % alignment;
    padding = remainder != 0 ? alignment - remainder : 0;
    padded_row_bytes = row_bytes + padding;
}

// Builds everything that doesn't depend on the window size; the multisampled target waits for
// start, which learns that size. Both pointers are kept without ownership, and the device has to
// outlive this object, whose resources come from it.
RmlRenderInterface_VE64_impl::RmlRenderInterface_VE64_impl(ruzid::RenderInterface* render_interface_,
                                                           ruzid::RenderDevice* device_)
    : render_interface(render_interface_), device(device_), image_queue(1024) {
    // Set before the first resize below, which creates the buffers with these flags; each later
    // replacement takes them again.
    vertex_buffer.flags = ruzid::RenderBufferFlag::VERTEX;
    index_buffer.flags = ruzid::RenderBufferFlag::INDEX;

    // The supported counts form a bit mask in which each count is its own bit, so 8u asks for 8
    // samples. Otherwise sampleCount keeps its default and the multisampling objects further down
    // aren't made.
    if ((device->getSampleCountsSupported(target_format) & 8u) != 0) {
        multisampling.sampleCount = 8;
    }

    // Starting sizes in bytes, which append raises when a frame needs more; 4096 bytes hold 1024
    // indices. The buffers stay unmapped here because start maps them for each frame.
    resize_dynamic_buffer(vertex_buffer, 10240, false);
    resize_dynamic_buffer(index_buffer, 4096, false);

    ruzid::RenderSamplerDesc sampler_desc;
    sampler_desc.minFilter = ruzid::RenderFilter::LINEAR;
    sampler_desc.magFilter = ruzid::RenderFilter::LINEAR;
    sampler_desc.mipmapMode = ruzid::RenderMipmapMode::LINEAR;
    sampler_desc.addressU = ruzid::RenderTextureAddressMode::CLAMP;
    sampler_desc.addressV = ruzid::RenderTextureAddressMode::CLAMP;
    sampler_desc.addressW = ruzid::RenderTextureAddressMode::CLAMP;
    sampler_desc.mipLODBias = 0.0f;
    sampler_desc.maxAnisotropy = 16;
    sampler_desc.anisotropyEnabled = false;
    sampler_desc.comparisonEnabled = false;
    sampler_desc.borderColor = ruzid::RenderBorderColor::OPAQUE_BLACK;
    sampler_desc.minLOD = 0.0f;
    sampler_desc.maxLOD = FLT_MAX;
    linear_sampler = device->createSampler(sampler_desc);

    const ruzid::RenderShaderFormat format = render_interface->getCapabilities().shaderFormat;
    const ShaderBlob vs = vertex_blob(format);
    const ShaderBlob ps = pixel_blob(format);
    vertex_shader = device->createShader(vs.data, vs.size, "VSMain", format);
    pixel_shader = device->createShader(ps.data, ps.size, "PSMain", format);

    // The sampler is fixed in the set's layout, so this one set serves the geometry draws and the
    // final resolve draw alike.
    const ruzid::RenderSampler* immutable_sampler = linear_sampler.get();
    ruzid::RenderDescriptorSetBuilder sampler_builder;
    sampler_builder.begin();
    sampler_builder.addImmutableSampler(1, &immutable_sampler);
    sampler_builder.end();
    sampler_set = sampler_builder.create(device);

    // Kept as a member because each texture gets its own set from this description. Later
    // setTexture calls use the index that addTexture returns, not the binding number 2.
    texture_set_builder = std::make_unique<ruzid::RenderDescriptorSetBuilder>();
    texture_set_builder->begin();
    texture_binding_index = texture_set_builder->addTexture(2);
    texture_set_builder->end();

    ruzid::RenderPipelineLayoutBuilder layout_builder;
    layout_builder.begin();
    layout_builder.addPushConstant(0, 0, sizeof(PushConstants), ruzid::RenderShaderStageFlag::VERTEX, 0);
    // The order of these two calls numbers the sets: the sampler set is 0 and the texture set 1,
    // as the setGraphicsDescriptorSet calls in start, RenderGeometry and end expect.
    layout_builder.addDescriptorSet(sampler_builder.descriptorSetDesc);
    layout_builder.addDescriptorSet(texture_set_builder->descriptorSetDesc);
    layout_builder.end();
    pipeline_layout = layout_builder.create(device);

    // The offsets follow Rml::Vertex if its fields are reordered, but a field that changes type
    // needs its format changed here as well.
    const ruzid::RenderInputElement input_elements[] = {
        {"POSITION", 0, 0, ruzid::RenderFormat::R32G32_FLOAT, 0, offsetof(Rml::Vertex, position)},
        {"COLOR", 0, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0, offsetof(Rml::Vertex, colour)},
        {"TEXCOORD", 0, 2, ruzid::RenderFormat::R32G32_FLOAT, 0, offsetof(Rml::Vertex, tex_coord)},
    };
    vertex_slot = ruzid::RenderInputSlot{0, vertex_bytes, ruzid::RenderInputSlotClassification::PER_VERTEX_DATA};

    ruzid::RenderGraphicsPipelineDesc pipeline_desc;
    pipeline_desc.pipelineLayout = pipeline_layout.get();
    pipeline_desc.vertexShader = vertex_shader.get();
    pipeline_desc.pixelShader = pixel_shader.get();
    pipeline_desc.inputElements = input_elements;
    pipeline_desc.inputElementsCount = 3;
    pipeline_desc.inputSlots = &vertex_slot;
    pipeline_desc.inputSlotsCount = 1;
    pipeline_desc.primitiveTopology = ruzid::RenderPrimitiveTopology::TRIANGLE_LIST;
    // UI geometry is layered by call order: no winding is culled, and without a depth test later
    // draws cover earlier ones. Depth clipping is off so that a transform that moves an element in
    // z doesn't cut it away.
    pipeline_desc.cullMode = ruzid::RenderCullMode::NONE;
    pipeline_desc.depthEnabled = false;
    pipeline_desc.depthWriteEnabled = false;
    pipeline_desc.depthClipEnabled = false;
    pipeline_desc.stencilEnabled = false;
    pipeline_desc.renderTargetCount = 1;
    pipeline_desc.renderTargetFormat[0] = target_format;
    pipeline_desc.renderTargetBlend[0] = ruzid::RenderBlendDesc::AlphaOver();
    pipeline_desc.logicOpEnabled = false;
    pipeline_desc.alphaToCoverageEnabled = false;
    pipeline = device->createGraphicsPipeline(pipeline_desc);

    // The second pipeline differs only in its sample count. The first is still needed in this
    // mode, because end uses it to draw the resolved image into the caller's framebuffer.
    if (multisampling.sampleCount == 8) {
        pipeline_desc.multisampling = multisampling;
        multisampled_pipeline = device->createGraphicsPipeline(pipeline_desc);
        resolve_set = texture_set_builder->create(device);

        screen_triangle_buffer = device->createBuffer(
            ruzid::RenderBufferDesc::UploadBuffer(screen_triangle_buffer_size, ruzid::RenderBufferFlag::VERTEX));
        // One triangle covers the whole viewport: its long edge runs from (-1, -3) to (3, 1) and
        // passes through the far corner (1, -1). Texture coordinates grow to match, so at x = 1,
        // halfway along the top edge, u is 1 and the visible part spans 0 to 1.
        const Rml::Colourb white{255, 255, 255, 255};
        const Rml::Vertex triangle[3] = {
            {{-1.0f, 1.0f}, white, {0.0f, 0.0f}},
            {{-1.0f, -3.0f}, white, {0.0f, 2.0f}},
            {{3.0f, 1.0f}, white, {2.0f, 0.0f}},
        };
        void* mapped = screen_triangle_buffer->map();
        std::memcpy(mapped, triangle, sizeof(triangle));
        screen_triangle_buffer->unmap();
    }

    // Uploads have their own queue and list so that they can be run and waited for while the
    // frame's list is still being recorded.
    copy_queue = device->createCommandQueue(ruzid::RenderCommandListType::COPY);
    copy_list = copy_queue->createCommandList();
    fence = device->createCommandFence();
}

RmlRenderInterface_VE64_impl::~RmlRenderInterface_VE64_impl() = default;

// Replaces the buffer without copying its contents and sets used back to 0. Nothing has to be
// carried over, because recorded draws keep pointing at the old buffer and only later data goes to
// the new one. The first call for a buffer finds no old one to keep.
void RmlRenderInterface_VE64_impl::resize_dynamic_buffer(DynamicBuffer& buffer, uint32_t new_size, bool map) {
    if (buffer.mapped != nullptr) {
        buffer.buffer->unmap();
        buffer.mapped = nullptr;
    }
    if (buffer.buffer != nullptr) {
        // Geometry recorded earlier in this frame still reads the old buffer.
        stale_buffers.push_back(std::move(buffer.buffer));
    }
    buffer.buffer = device->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(new_size, buffer.flags));
    buffer.size = new_size;
    buffer.used = 0;
    if (map) {
        buffer.mapped = static_cast<uint8_t*>(buffer.buffer->map());
    }
}

// Begins a frame on the list, which the draws use until end. The GPU has to be done with the
// previous frame by now: its replaced buffers are freed here, and the current ones are written
// again from offset 0.
void RmlRenderInterface_VE64_impl::start(ruzid::RenderCommandList* list, int width, int height) {
    current_list = list;
    if (multisampling.sampleCount > 1) {
        // The stored size is still the last frame's here; it is updated further down, after this
        // comparison.
        if (width != target_width || height != target_height || target_framebuffer == nullptr) {
            // The framebuffer refers to the old multisampled texture, so it goes before that
            // texture is replaced.
            target_framebuffer.reset();
            ruzid::RenderTextureDesc desc = ruzid::RenderTextureDesc::Texture2D(
                uint32_t(width), uint32_t(height), 1, target_format, ruzid::RenderTextureFlag::RENDER_TARGET);
            desc.depth = 1;
            desc.arraySize = 1;
            desc.committed = true;
            resolve_target = device->createTexture(desc);
            // Set only after the resolve target has been created from the same description, since
            // that one must stay single-sampled to receive the resolve.
            desc.multisampling = multisampling;
            multisampled_target = device->createTexture(desc);
            const ruzid::RenderTexture* attachment = multisampled_target.get();
            ruzid::RenderFramebufferDesc framebuffer_desc;
            framebuffer_desc.colorAttachments = &attachment;
            framebuffer_desc.colorAttachmentsCount = 1;
            target_framebuffer = device->createFramebuffer(framebuffer_desc);
            // resolve_set is created once, in the constructor, so it has to be pointed at each new
            // resolve target; otherwise end would sample the destroyed one.
            resolve_set->setTexture(texture_binding_index, resolve_target.get(),
                                    ruzid::RenderTextureLayout::SHADER_READ);
        }
        list->setPipeline(multisampled_pipeline.get());
    } else {
        list->setPipeline(pipeline.get());
    }
    list->setGraphicsPipelineLayout(pipeline_layout.get());
    list->setGraphicsDescriptorSet(sampler_set.get(), 0);

    // Maps pixels counted from the top left to clip space: x becomes 2x / width - 1 and y becomes
    // 1 - 2y / height. At 1280 by 720, (640, 0) becomes (0, 1) and (1280, 720) becomes (1, -1).
    // The small z factor keeps transformed elements close to depth 0: a z of 500 gives 0.05.
    projection = Rml::Matrix4f::Identity();
    projection(0, 0) = 2.0f / float(width);
    projection(1, 1) = -2.0f / float(height);
    projection(2, 2) = 0.0001f;
    projection(0, 3) = -1.0f;
    projection(1, 3) = 1.0f;
    target_width = width;
    target_height = height;
    // The transform carries over from earlier calls, so the product is rebuilt for the new
    // projection even if SetTransform isn't called this frame.
    combined = multiply(projection, transform);

    stale_buffers.clear();

    // Only used is reset; a size reached in an earlier frame is kept, so frames of similar content
    // soon stop reallocating.
    vertex_buffer.mapped = static_cast<uint8_t*>(vertex_buffer.buffer->map());
    vertex_buffer.used = 0;
    index_buffer.mapped = static_cast<uint8_t*>(index_buffer.buffer->map());
    index_buffer.used = 0;

    // Clearing to transparent lets end blend the UI over what the caller's framebuffer already
    // holds. Without multisampling no framebuffer is bound here, so the caller has to bind one
    // before the draws.
    if (multisampling.sampleCount > 1) {
        const ruzid::RenderTextureBarrier barrier{multisampled_target.get(), ruzid::RenderTextureLayout::COLOR_WRITE};
        list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(target_framebuffer.get());
        list->clearColor(0, ruzid::RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
    }
}

void RmlRenderInterface_VE64_impl::set_full_viewport() {
    const ruzid::RenderViewport viewport{0.0f, 0.0f, float(target_width), float(target_height), 0.0f, 1.0f};
    current_list->setViewports(&viewport, 1);
}

// Copies the data to the write position of a mapped buffer and returns its offset. Data that
// doesn't fit brings a buffer half as large again as the total: with 10000 of 10240 bytes used,
// 400 more make 10400, so the new size is 15600 and the data lands at offset 0.
uint32_t RmlRenderInterface_VE64_impl::append(DynamicBuffer& buffer, const void* data, uint32_t bytes) {
    const uint32_t needed = buffer.used + bytes;
    if (needed > buffer.size) {
        resize_dynamic_buffer(buffer, needed + needed / 2, buffer.mapped != nullptr);
    }
    // Read after the resize, which may have set used back to 0.
    const uint32_t offset = buffer.used;
    buffer.used += bytes;
    std::memcpy(buffer.mapped + offset, data, bytes);
    return offset;
}

// Records one indexed draw. The geometry is copied, so the caller's arrays aren't needed after the
// return. Indices count from the draw's own first vertex: the vertex view starts at vertex_offset,
// which is why the base vertex passed at the end is 0. Empty draws and draws outside start and end
// are ignored.
void RmlRenderInterface_VE64_impl::RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices,
                                                  int num_indices, Rml::TextureHandle texture,
                                                  const Rml::Vector2f& translation) {
    if (current_list == nullptr || num_vertices <= 0 || num_indices <= 0) {
        return;
    }
    // The built-in textures are made on first use as single texels: opaque white for 0, the handle
    // RmlUi passes for untextured geometry, and transparent for missing_texture. If that fails,
    // the lookup below finds nothing and a later draw tries again.
    if ((texture == white_texture || texture == missing_texture) && !textures.contains(texture)) {
        const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        const uint8_t clear[4] = {0, 0, 0, 0};
        (void)create_texture(texture, texture == white_texture ? white : clear, Rml::Vector2i{1, 1});
    }
    // A handle that was never given out, was released or failed to upload has nothing
    // to sample: the draw is skipped.
    const auto entry = textures.find(texture);
    if (entry == textures.end()) {
        return;
    }

    const uint32_t vertex_size = uint32_t(num_vertices) * vertex_bytes;
    const uint32_t index_size = uint32_t(num_indices) * index_bytes;
    const uint32_t vertex_offset = append(vertex_buffer, vertices, vertex_size);
    const uint32_t index_offset = append(index_buffer, indices, index_size);

    set_full_viewport();
    // The rectangle takes edges rather than a size: x 10 with width 100 runs from 10 to 110.
    const ruzid::RenderRect scissor =
        scissor_enabled ? ruzid::RenderRect{scissor_x, scissor_y, scissor_x + scissor_width, scissor_y + scissor_height}
                        : ruzid::RenderRect{0, 0, target_width, target_height};
    current_list->setScissors(&scissor, 1);

    // The views are built after both appends, because an append may have replaced the buffer its
    // offset belongs to.
    const ruzid::RenderIndexBufferView index_view{index_buffer.buffer->at(index_offset), index_size,
                                                  ruzid::RenderFormat::R32_UINT};
    current_list->setIndexBuffer(&index_view);
    const ruzid::RenderVertexBufferView vertex_view{vertex_buffer.buffer->at(vertex_offset), vertex_size};
    current_list->setVertexBuffers(0, &vertex_view, 1, &vertex_slot);

    TextureHandle& handle = entry->second;
    // create_texture leaves its texture in the copy layout. The switch to shader reading is
    // recorded in the first frame list that draws with it, and the flag spares later draws the
    // barrier.
    if (!handle.transitioned) {
        const ruzid::RenderTextureBarrier barrier{handle.texture.get(), ruzid::RenderTextureLayout::SHADER_READ};
        current_list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        handle.transitioned = true;
    }
    current_list->setGraphicsDescriptorSet(handle.set.get(), 1);
    // The translation travels apart from the matrix, so moving an element needs no new matrix
    // product.
    PushConstants constants{};
    std::memcpy(constants.transform, combined.data, sizeof(constants.transform));
    constants.translation[0] = translation.x;
    constants.translation[1] = translation.y;
    current_list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    current_list->drawIndexedInstanced(uint32_t(num_indices), 1, 0, 0, 0);
}

// Finishes the frame on the list that start was given. The framebuffer is used only with
// multisampling; otherwise the draws have already gone to the one the caller bound.
void RmlRenderInterface_VE64_impl::end(ruzid::RenderCommandList* list, ruzid::RenderFramebuffer* framebuffer) {
    if (multisampling.sampleCount > 1) {
        const ruzid::RenderTextureBarrier resolve_barriers[2] = {
            {multisampled_target.get(), ruzid::RenderTextureLayout::RESOLVE_SOURCE},
            {resolve_target.get(), ruzid::RenderTextureLayout::RESOLVE_DEST},
        };
        // Both textures need their resolve layouts for the copy, and the result has to become
        // readable before the triangle samples it. The next start returns the multisampled target
        // to COLOR_WRITE.
        list->barriers(ruzid::RenderBarrierStage::COPY, nullptr, 0, resolve_barriers, 2);
        list->resolveTexture(resolve_target.get(), multisampled_target.get());
        const ruzid::RenderTextureBarrier read_barrier{resolve_target.get(), ruzid::RenderTextureLayout::SHADER_READ};
        list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &read_barrier, 1);

        list->setFramebuffer(framebuffer);
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(pipeline_layout.get());
        list->setGraphicsDescriptorSet(sampler_set.get(), 0);
        list->setGraphicsDescriptorSet(resolve_set.get(), 1);
        // A frame without geometry has set no viewport yet.
        current_list = list;
        set_full_viewport();
        const ruzid::RenderRect scissor{0, 0, target_width, target_height};
        list->setScissors(&scissor, 1);
        const ruzid::RenderVertexBufferView view{screen_triangle_buffer->at(0), uint32_t(screen_triangle_buffer_size)};
        list->setVertexBuffers(0, &view, 1, &vertex_slot);
        // The triangle is already in clip space, hence the identity matrix; the empty braces leave
        // the translation at zero.
        PushConstants constants{};
        const Rml::Matrix4f identity = Rml::Matrix4f::Identity();
        std::memcpy(constants.transform, identity.data, sizeof(constants.transform));
        list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
        list->drawInstanced(3, 1, 0, 0);
    }
    // Needed in both modes, since start maps the buffers again.
    for (DynamicBuffer* buffer : {&vertex_buffer, &index_buffer}) {
        if (buffer->mapped != nullptr) {
            buffer->buffer->unmap();
            buffer->mapped = nullptr;
        }
    }
    current_list = nullptr;
}

void RmlRenderInterface_VE64_impl::EnableScissorRegion(bool enable) { scissor_enabled = enable; }

// Only stores the rectangle; RenderGeometry reads it at each draw, so draws already recorded keep
// theirs.
void RmlRenderInterface_VE64_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissor_x = x;
    scissor_y = y;
    scissor_width = width;
    scissor_height = height;
}

// Null means no transform. The product is rebuilt at once because draws read only combined.
void RmlRenderInterface_VE64_impl::SetTransform(const Rml::Matrix4f* new_transform) {
    transform = new_transform != nullptr ? *new_transform : Rml::Matrix4f::Identity();
    combined = multiply(projection, transform);
}

// Takes over an uploaded texture and files it with a descriptor set of its own. Draws don't wait
// for uploads, so the copy has to be finished before this is called.
void RmlRenderInterface_VE64_impl::insert_texture(Rml::TextureHandle handle,
                                                  std::unique_ptr<ruzid::RenderTexture> texture) {
    std::unique_ptr<ruzid::RenderDescriptorSet> set = texture_set_builder->create(device);
    set->setTexture(texture_binding_index, texture.get(), ruzid::RenderTextureLayout::SHADER_READ);
    // An existing entry under the handle stays; the new objects go.
    textures.try_emplace(handle, TextureHandle{std::move(texture), std::move(set), false});
}

// Uploads tightly packed pixels of 4 bytes each and returns once the copy is done. Both dimensions
// have to be positive, which GenerateTexture checks. On false no entry has been added under the
// handle.
bool RmlRenderInterface_VE64_impl::create_texture(Rml::TextureHandle handle, const uint8_t* pixels,
                                                  Rml::Vector2i dimensions) {
    const uint32_t width = uint32_t(dimensions.x);
    const uint32_t height = uint32_t(dimensions.y);
    ruzid::RenderTextureDesc desc =
        ruzid::RenderTextureDesc::Texture2D(width, height, 1, ruzid::RenderFormat::R8G8B8A8_UNORM);
    desc.depth = 1;
    desc.arraySize = 1;
    std::unique_ptr<ruzid::RenderTexture> texture = device->createTexture(desc);
    if (texture == nullptr) {
        return false;
    }

    const uint32_t row_bytes = width * 4;
    uint32_t padded_row_bytes = 0;
    uint32_t padding = 0;
    CalculateTextureRowWidthPadding(row_bytes, padded_row_bytes, padding);
    // The spare half lets somewhat larger images reuse the buffer: 100 by 50 pixels need 50 rows
    // of 512 bytes, 25600 in all, and get 38400. It can be replaced or overwritten at once because
    // the previous upload was waited for.
    const uint64_t needed = uint64_t(padded_row_bytes) * height;
    if (texture_upload_buffer_size < needed) {
        texture_upload_buffer_size = needed * 3 / 2;
        texture_upload_buffer = device->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(texture_upload_buffer_size));
    }

    auto* staging = static_cast<uint8_t*>(texture_upload_buffer->map());
    // The source has no gaps between rows, so padded rows are copied one at a time. The filler
    // stays unwritten, as the copy reads only width texels of each row.
    if (padding > 0) {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(staging + uint64_t(row) * padded_row_bytes, pixels + uint64_t(row) * row_bytes, row_bytes);
        }
    } else {
        std::memcpy(staging, pixels, uint64_t(row_bytes) * height);
    }
    texture_upload_buffer->unmap();

    copy_list->begin();
    const ruzid::RenderTextureBarrier barrier{texture.get(), ruzid::RenderTextureLayout::COPY_DEST};
    copy_list->barriers(ruzid::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The row length is given in texels, hence the division by 4: a padded row of 512 bytes is 128
    // texels, even if the image is only 100 wide.
    copy_list->copyTextureRegion(ruzid::RenderTextureCopyLocation::OfSubresource(texture.get()),
                                 ruzid::RenderTextureCopyLocation::OfPlacedFootprint(
                                     texture_upload_buffer.get(), ruzid::RenderFormat::R8G8B8A8_UNORM, width, height, 1,
                                     padded_row_bytes / 4, 0),
                                 0, 0, 0);
    copy_list->end();
    submit_copy_and_wait();

    insert_texture(handle, std::move(texture));
    return true;
}

// Runs copy_list and blocks until the fence signals. Callers rely on the wait: afterwards they
// reuse the upload buffer, let their staging buffer go or record copy_list again.
void RmlRenderInterface_VE64_impl::submit_copy_and_wait() {
    const ruzid::RenderCommandList* lists[] = {copy_list.get()};
    copy_queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    copy_queue->waitForCommandFence(fence.get());
}

// An image without area gets the white texture, since no texture of that size can be created.
// Other handles count upwards and aren't reused; a failed upload just uses up its number.
bool RmlRenderInterface_VE64_impl::GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                                                   const Rml::Vector2i& source_dimensions) {
    if (source_dimensions.x <= 0 || source_dimensions.y <= 0) {
        texture_handle = white_texture;
        return true;
    }
    texture_handle = next_handle++;
    return create_texture(texture_handle, reinterpret_cast<const uint8_t*>(source), source_dimensions);
}

// Moves queued images into the table. The first image under a name stays: try_emplace leaves a
// later one untouched, and it is then discarded.
void RmlRenderInterface_VE64_impl::flush_image_from_bytes_queue() {
    ImageFromBytes image;
    while (image_queue.try_dequeue(image)) {
        image_table.try_emplace(image.name, std::move(image));
    }
}

// Looks for the source name as given, then for its full asset path. Only images queued beforehand
// are found; nothing is read from disk here. Entries stay in the table, so a released texture can
// be loaded again.
bool RmlRenderInterface_VE64_impl::LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& texture_dimensions,
                                               const Rml::String& source) {
    flush_image_from_bytes_queue();
    auto found = image_table.find(source);
    if (found == image_table.end()) {
        found = image_table.find(zorv::runtime::get_asset_path(source.c_str()).string());
    }
    if (found == image_table.end()) {
        // Returning true with the shared transparent texel lets RmlUi carry on with the element
        // instead of treating the load as failed.
        std::fprintf(stderr, "Texture not found: %s\n", source.c_str());
        texture_handle = missing_texture;
        texture_dimensions = Rml::Vector2i{1, 1};
        return true;
    }
    const ImageFromBytes& image = found->second;

    // The recorded copy reads from staging, so the buffer is declared out here to live until the
    // wait below is over.
    std::unique_ptr<ruzid::RenderBuffer> staging;
    std::unique_ptr<VE64::Texture> record;
    copy_list->begin();
    if (image.kind == ImageFromBytes::rgba32) {
        auto candidate = std::make_unique<VE64::Texture>();
        const uint64_t byte_count = uint64_t(image.width) * image.height * 4;
        // Pixels shorter than their stated size are refused rather than read past.
        if (image.bytes.size() >= byte_count &&
            VE64::setRGBA32(candidate.get(), device, copy_list.get(),
                            reinterpret_cast<const uint8_t*>(image.bytes.data()), byte_count, image.width, image.height,
                            uint64_t(image.width) * 4, staging)) {
            record = std::move(candidate);
        }
    } else if (image.kind == ImageFromBytes::file) {
        const std::vector<uint8_t> bytes(image.bytes.begin(), image.bytes.end());
        record = VE64::loadTextureFromBytes(device, copy_list.get(), bytes, staging);
    }
    // Also reached when the image was refused or couldn't be decoded, so that copy_list is closed
    // and ready for its next begin.
    copy_list->end();
    submit_copy_and_wait();

    if (record == nullptr || record->texture == nullptr) {
        return false;
    }
    texture_handle = next_handle++;
    texture_dimensions = Rml::Vector2i{int(record->width), int(record->height)};
    insert_texture(texture_handle, std::move(record->texture));
    return true;
}

// Unrelated elements share the built-in textures, so one of them letting go must not remove them
// for the rest.
void RmlRenderInterface_VE64_impl::ReleaseTexture(Rml::TextureHandle texture) {
    if (texture == white_texture || texture == missing_texture) {
        return;
    }
    textures.erase(texture);
}

// The name is copied first because the message needs it after the image has been moved from.
void RmlRenderInterface_VE64_impl::queue_image(ImageFromBytes&& image) {
    const std::string name = image.name;
    if (!image_queue.enqueue(std::move(image))) {
        std::fprintf(stderr, "The UI image queue is full; dropped the image \"%s\".\n", name.c_str());
    }
}

RmlRenderInterface_VE64::RmlRenderInterface_VE64() = default;
RmlRenderInterface_VE64::~RmlRenderInterface_VE64() = default;

// The old implementation goes before the new one is built, so the two never hold GPU objects side
// by side. Its textures and queued images are lost with it.
void RmlRenderInterface_VE64::init(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device) {
    impl.reset();
    impl = std::make_unique<RmlRenderInterface_VE64_impl>(render_interface, device);
}

void RmlRenderInterface_VE64::reset() { impl.reset(); }

// Null before init and after reset. The interface belongs to the implementation, so the pointer
// must be fetched again after another init.
Rml::RenderInterface* RmlRenderInterface_VE64::get_rml_interface() {
    return impl != nullptr ? impl->GetAdaptedInterface() : nullptr;
}

// init has to come first: this method and the three below use impl directly.
void RmlRenderInterface_VE64::start(ruzid::RenderCommandList* list, int width, int height) {
    impl->start(list, width, height);
}

void RmlRenderInterface_VE64::end(ruzid::RenderCommandList* list, ruzid::RenderFramebuffer* framebuffer) {
    impl->end(list, framebuffer);
}

// Width and height stay 0 because an encoded file carries its own size, which LoadTexture takes
// from the decoded record.
void RmlRenderInterface_VE64::queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    impl->queue_image({RmlRenderInterface_VE64_impl::ImageFromBytes::file, 0, 0, name, bytes});
}

// Expects 4 bytes a pixel without row padding. LoadTexture refuses an image with fewer bytes than
// its size calls for, such as 16384 for 64 by 64.
void RmlRenderInterface_VE64::queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes,
                                                            uint32_t width, uint32_t height) {
    impl->queue_image({RmlRenderInterface_VE64_impl::ImageFromBytes::rgba32, width, height, name, bytes});
}

} // namespace recompui
