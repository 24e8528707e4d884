// Stand-in encoders: what they are given is logged on the command buffer; copies,
// load-action clears, resolves, counter samples and the rectangle-fill draws run on the
// CPU when the buffer runs on its queue.

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform_apple/platform_apple.h"

namespace papple {

namespace {

// Writes one texel value (of the texture's format) into every texel and sample of a
// level and slice.
void fillTexture(const Ref<Texture>& texture, uint32_t level, uint32_t slice,
                 const std::function<void(uint8_t*)>& write) {
    // A null texture is accepted and nothing is written. The load-action clears and no other
    // caller come through here; rectangle fills walk their own pixel ranges.
    if (texture == nullptr) {
        return;
    }
    // A descriptor with sample count 0 is treated as having one sample, otherwise the innermost
    // loop would never run and the clear would be lost.
    const uint32_t samples = std::max(texture->desc.sampleCount, 1u);
    for (uint32_t z = 0; z < texture->depth(level); z++) {
        for (uint32_t y = 0; y < texture->height(level); y++) {
            for (uint32_t x = 0; x < texture->width(level); x++) {
                for (uint32_t s = 0; s < samples; s++) {
                    // The texel lookup can give null, so each address is tested before the
                    // callback writes through it. The callback may therefore assume a valid
                    // pointer.
                    uint8_t* at = texture->texel(x, y, z, level, slice, s);
                    if (at != nullptr) {
                        write(at);
                    }
                }
            }
        }
    }
}

// In the combined format the depth float takes bytes 0 to 3 and the stencil value byte 4. Copying
// exactly four bytes keeps the stencil intact, so a depth clear and a stencil clear of one texture
// do not disturb each other.
void writeDepth(uint32_t format, float depth, uint8_t* texel) {
    if (format == PixelFormatDepth32FloatStencil8) {
        std::memcpy(texel, &depth, 4);
        return;
    }
    // Other formats go through the general pixel encoder, with depth as the first channel and
    // zeros in the rest.
    const float channels[4] = {depth, 0, 0, 0};
    encodePixel(format, channels, texel);
}

// Touches byte 4 only, so the depth float in front of it survives. A texel of another format is
// left as it was.
void writeStencil(uint32_t format, uint32_t stencil, uint8_t* texel) {
    if (format == PixelFormatDepth32FloatStencil8) {
        texel[4] = uint8_t(stencil);
    }
}

// Averages every sample of source texel (sx, sy) into destination texel (dx, dy).
void resolveTexel(Texture& source, uint32_t sx, uint32_t sy, Texture& destination, uint32_t dx, uint32_t dy,
                  uint32_t destinationLevel, uint32_t destinationSlice) {
    // The destination address is looked up first, so a position outside the destination costs no
    // decoding. Output goes to sample 0.
    uint8_t* out = destination.texel(dx, dy, 0, destinationLevel, destinationSlice, 0);
    if (out == nullptr) {
        return;
    }
    const uint32_t samples = std::max(source.desc.sampleCount, 1u);
    // Samples are summed as decoded floats, not as raw bytes, so the source and destination may
    // have different formats. Four samples with red 1, 1, 0 and 0 sum to 2 and resolve to 0.5.
    float sum[4] = {};
    for (uint32_t s = 0; s < samples; s++) {
        // Reads mip level 0 and slice 0 of the source. If one sample has no address the function
        // returns before encoding, so the destination keeps its old value and never gets a partial
        // average.
        const uint8_t* in = source.texel(sx, sy, 0, 0, 0, s);
        if (in == nullptr) {
            return;
        }
        float channels[4] = {};
        decodePixel(source.desc.pixelFormat, in, channels);
        for (int c = 0; c < 4; c++) {
            sum[c] += channels[c];
        }
    }
    for (float& channel : sum) {
        channel /= float(samples);
    }
    encodePixel(destination.desc.pixelFormat, sum, out);
}

// The steady clock never runs backwards, so a later sample is not smaller than an earlier one. Its
// starting point is arbitrary: only differences between two samples mean anything, not the
// absolute numbers.
uint64_t nowNanoseconds() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

// Location and length count samples, while the result holds 8 bytes for each. With 4 samples,
// location 2 and length 2 give 16 bytes; location 3 and length 2 reach past the end and give an
// empty vector.
std::vector<uint8_t> CounterSampleBuffer::resolveCounterRange(uint32_t location, uint32_t length) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The sum is made in 64 bits because two large 32-bit values could wrap round to a small one
    // and pass the test.
    if (uint64_t(location) + length > samples.size()) {
        return {};
    }
    std::vector<uint8_t> bytes(size_t(length) * 8);
    std::memcpy(bytes.data(), samples.data() + location, bytes.size());
    return bytes;
}

// Runs as a work item, so the time stored is when the queue reaches the item, not when it was
// encoded. The lock covers a reader resolving on another thread. An index past the end is dropped
// without a report.
void CounterSampleBuffer::write(uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    if (index < samples.size()) {
        samples[index] = nowNanoseconds();
    }
}

// Each sampling point is one bit in the mask, at the position of its enum value: a point with
// value 2 is supported when bit 4 is set. If the device does not answer counter sampling at all,
// the mask is ignored.
bool Device::supportsCounterSampling(CounterSamplingPoint point) const {
    return description.answersCounterSampling && ((description.counterSamplingPoints >> uint32_t(point)) & 1u) != 0;
}

// Returns null for a missing counter set or zero samples. The error pointer is optional and is
// written only on that failure.
Ref<CounterSampleBuffer> Device::newCounterSampleBuffer(const CounterSampleBufferDescriptor& desc, Error* error) {
    if (desc.counterSet == nullptr || desc.sampleCount == 0) {
        if (error != nullptr) {
            error->description = "a counter sample buffer needs a counter set and samples";
        }
        return nullptr;
    }
    return std::make_shared<CounterSampleBuffer>(desc.sampleCount);
}

Ref<Fence> Device::newFence() { return std::make_shared<Fence>(); }

// Common encoder calls.

void CommandEncoder::record(const std::string& line) {
    // The log grows at encode time, whereas work added with addWork runs later on the queue. A
    // line in the log therefore shows that a call was made, not that its effect has happened.
    assert(!ended && "an ended encoder records nothing");
    commandBuffer->log.push_back(line);
}

// Fence calls only leave a log line and add no work. The order inside a command buffer comes from
// its work list, which runs front to back. The fence must not be null, since its label is read.
void CommandEncoder::waitForFence(const Ref<Fence>& fence) { record("wait fence " + fence->label); }

void CommandEncoder::updateFence(const Ref<Fence>& fence) { record("update fence " + fence->label); }

// Keeps the bare pointer with its usage. This does not extend the lifetime of the resource, so the
// caller stays responsible for it.
void CommandEncoder::useResource(const void* resource, uint32_t usage) {
    record("use resource " + std::to_string(usage));
    usedResources.emplace_back(resource, usage);
}

// The sample becomes a work item between the items encoded before and after it, so its time falls
// between theirs. The final flag has no effect here.
void CommandEncoder::sampleCountersInBuffer(const Ref<CounterSampleBuffer>& buffer, uint32_t index, bool) {
    record("sample counters " + std::to_string(index));
    commandBuffer->addWork([buffer, index] { buffer->write(index); });
}

void CommandEncoder::pushDebugGroup(const std::string& name) { record("push " + name); }

void CommandEncoder::popDebugGroup() { record("pop"); }

// Derived encoders add their closing work first and then call this. The end line has to be
// recorded before the flag is set, because record asserts that the encoder is still open. Lowering
// the open count is what lets the command buffer start its next encoder.
void CommandEncoder::endEncoding() {
    assert(!ended && "an encoder ends once");
    record("end");
    ended = true;
    commandBuffer->encodersOpen--;
}

// Blit encoders.

Ref<BlitCommandEncoder> CommandBuffer::blitCommandEncoder() {
    // The open count must be back at 0, which happens when the previous encoder ends. Since
    // encoders cannot overlap, their work items are never interleaved in the list.
    assert(encodersOpen == 0 && "one encoder at a time");
    encodersOpen++;
    log.push_back("blit encoder");
    auto encoder = std::make_shared<BlitCommandEncoder>(this);
    // The command buffer keeps its own reference, so the encoder outlives the caller's handle and
    // can still be inspected afterwards.
    encoders.push_back(encoder);
    return encoder;
}

// Builds on the plain overload so that the log line and open count stay the same. Of the pass
// descriptor, only sample attachment 0 is read.
Ref<BlitCommandEncoder> CommandBuffer::blitCommandEncoder(const BlitPassDescriptor& pass) {
    Ref<BlitCommandEncoder> encoder = blitCommandEncoder();
    const BlitPassDescriptor::SampleBufferAttachment& samples = pass.sampleBufferAttachments[0];
    if (samples.sampleBuffer != nullptr) {
        // Kept on the encoder because the end sample can be queued only once all the encoder's
        // other work is known; endEncoding picks these two values up.
        encoder->passSampleBuffer = samples.sampleBuffer;
        encoder->endOfEncoderSampleIndex = samples.endOfEncoderSampleIndex;
        if (samples.startOfEncoderSampleIndex != CounterDontSample) {
            const Ref<CounterSampleBuffer> buffer = samples.sampleBuffer;
            const uint32_t index = samples.startOfEncoderSampleIndex;
            // Queued before the caller has the encoder in hand, so the start time comes ahead of
            // every copy or fill. The lambda holds its own reference, which keeps the sample
            // buffer alive until the item runs.
            addWork([buffer, index] { buffer->write(index); });
        }
    }
    return encoder;
}

void BlitCommandEncoder::copyFromBuffer(const Ref<Buffer>& source, uint64_t sourceOffset,
                                        const Ref<Buffer>& destination, uint64_t destinationOffset, uint64_t size) {
    // Out-of-range copies are a caller fault; the stand-in refuses them instead of
    // writing past host memory.
    if (sourceOffset + size > source->length() || destinationOffset + size > destination->length() ||
        sourceOffset + size < sourceOffset || destinationOffset + size < destinationOffset) {
        record("copy buffer out of range");
        return;
    }
    record("copy buffer " + std::to_string(size));
    // The range is checked while encoding, but the bytes are read when the item runs, so changes
    // made to the source in between are copied too. memmove is needed because source and
    // destination may be overlapping parts of one buffer.
    commandBuffer->addWork([source, sourceOffset, destination, destinationOffset, size] {
        std::memmove(static_cast<uint8_t*>(destination->contents()) + destinationOffset,
                     static_cast<const uint8_t*>(source->contents()) + sourceOffset, size);
    });
}

void BlitCommandEncoder::copyFromBufferToTexture(const BufferToTextureCopy& copy) {
    record("copy buffer to texture");
    // The request is kept for inspection even when no texels are moved, as happens for formats
    // with a texel size of 0.
    commandBuffer->bufferToTextureCopies.push_back(copy);
    const uint32_t bytes = pixelFormatBytes(copy.destination->desc.pixelFormat);
    if (bytes == 0) {
        return; // block-compressed texels are not kept
    }
    commandBuffer->addWork([copy, bytes] {
        const uint64_t length = copy.source->length();
        const auto* base = static_cast<const uint8_t*>(copy.source->contents());
        for (uint32_t z = 0; z < copy.sourceSize.depth; z++) {
            for (uint32_t y = 0; y < copy.sourceSize.height; y++) {
                for (uint32_t x = 0; x < copy.sourceSize.width; x++) {
                    // Row and image strides are in bytes and may include padding. With offset 0,
                    // 256 bytes per row and 4-byte texels, the texel at x 2, y 1 starts at 256 + 8
                    // = 264.
                    const uint64_t at = copy.sourceOffset + z * copy.sourceBytesPerImage + y * copy.sourceBytesPerRow +
                                        uint64_t(x) * bytes;
                    uint8_t* out = copy.destination->texel(copy.destinationOrigin.x + x, copy.destinationOrigin.y + y,
                                                           copy.destinationOrigin.z + z, copy.destinationLevel,
                                                           copy.destinationSlice);
                    // The bounds are tested for each texel, not for the whole copy. A region
                    // reaching past the buffer or the texture copies the part that fits and skips
                    // the rest.
                    if (out != nullptr && at + bytes <= length) {
                        std::memcpy(out, base + at, bytes);
                    }
                }
            }
        }
    });
}

void BlitCommandEncoder::copyFromTexture(const TextureCopy& copy) {
    record(copy.wholeTexture ? "copy texture" : "copy texture region");
    commandBuffer->textureCopies.push_back(copy);
    const uint32_t bytes = pixelFormatBytes(copy.source->desc.pixelFormat);
    // Texels move as raw bytes without conversion, so both formats must have the same non-zero
    // texel size. Otherwise the copy stays in the log and the list but adds no work.
    if (bytes == 0 || bytes != pixelFormatBytes(copy.destination->desc.pixelFormat)) {
        return;
    }
    commandBuffer->addWork([copy, bytes] {
        Texture& source = *copy.source;
        Texture& destination = *copy.destination;
        // Shared by both kinds of copy. The same sample index is used on both sides, and a texel
        // missing in either texture is skipped, so textures of different sizes copy only where
        // they overlap.
        const auto copyRegion = [&](uint32_t sourceLevel, uint32_t sourceSlice, Origin from, Size size,
                                    uint32_t destinationLevel, uint32_t destinationSlice, Origin to, uint32_t sample) {
            for (uint32_t z = 0; z < size.depth; z++) {
                for (uint32_t y = 0; y < size.height; y++) {
                    for (uint32_t x = 0; x < size.width; x++) {
                        const uint8_t* in =
                            source.texel(from.x + x, from.y + y, from.z + z, sourceLevel, sourceSlice, sample);
                        uint8_t* out =
                            destination.texel(to.x + x, to.y + y, to.z + z, destinationLevel, destinationSlice, sample);
                        if (in != nullptr && out != nullptr) {
                            std::memcpy(out, in, bytes);
                        }
                    }
                }
            }
        };
        // A region copy covers one level and slice, and sample 0 only. The whole-texture path
        // below is the one that carries every sample of a multisampled texture.
        if (!copy.wholeTexture) {
            copyRegion(copy.sourceLevel, copy.sourceSlice, copy.sourceOrigin, copy.sourceSize, copy.destinationLevel,
                       copy.destinationSlice, copy.destinationOrigin, 0);
            return;
        }
        // The source decides how many levels, slices and samples are visited. Counts of 0 are read
        // as 1 so that a plain texture still copies once.
        const uint32_t levels = std::max(source.desc.mipmapLevelCount, 1u);
        const uint32_t slices = std::max(source.desc.arrayLength, 1u);
        const uint32_t samples = std::max(source.desc.sampleCount, 1u);
        for (uint32_t level = 0; level < levels; level++) {
            for (uint32_t slice = 0; slice < slices; slice++) {
                for (uint32_t sample = 0; sample < samples; sample++) {
                    // Width, height and depth are asked for per level, because mip levels shrink
                    // and the base size would overrun the smaller ones.
                    copyRegion(level, slice, {}, {source.width(level), source.height(level), source.depth(level)},
                               level, slice, {}, sample);
                }
            }
        }
    });
}

void BlitCommandEncoder::fillBuffer(const Ref<Buffer>& buffer, uint64_t begin, uint64_t end, uint8_t value) {
    // The range is half open: begin 16 and end 48 fill 32 bytes, and equal ends fill none. Testing
    // begin against end first keeps the unsigned subtraction below from wrapping.
    if (begin > end || end > buffer->length()) {
        record("fill buffer out of range");
        return;
    }
    record("fill buffer " + std::to_string(end - begin));
    commandBuffer->addWork([buffer, begin, end, value] {
        std::memset(static_cast<uint8_t*>(buffer->contents()) + begin, value, end - begin);
    });
}

// The end sample must be queued here, after all other work of the encoder and before the base call
// closes it. A null sample buffer or the don't-sample index means no end time is taken.
void BlitCommandEncoder::endEncoding() {
    if (passSampleBuffer != nullptr && endOfEncoderSampleIndex != CounterDontSample) {
        const Ref<CounterSampleBuffer> buffer = passSampleBuffer;
        const uint32_t index = endOfEncoderSampleIndex;
        commandBuffer->addWork([buffer, index] { buffer->write(index); });
    }
    CommandEncoder::endEncoding();
}

// Render encoders.

Ref<RenderCommandEncoder> CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
    assert(encodersOpen == 0 && "one encoder at a time");
    encodersOpen++;
    log.push_back("render encoder");
    auto encoder = std::make_shared<RenderCommandEncoder>(this, pass);
    encoders.push_back(encoder);
    return encoder;
}

// Clears are queued while the encoder is constructed, so they run before any draw of the pass.
// Attachments with another load action keep their current texels.
RenderCommandEncoder::RenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor& descriptor)
    : CommandEncoder(buffer), pass(descriptor) {
    for (const RenderPassColorAttachmentDescriptor& attachment : pass.colorAttachments) {
        if (attachment.texture == nullptr || attachment.loadAction != LoadAction::Clear) {
            continue;
        }
        const float color[4] = {float(attachment.clearColor[0]), float(attachment.clearColor[1]),
                                float(attachment.clearColor[2]), float(attachment.clearColor[3])};
        const Ref<Texture> texture = attachment.texture;
        const uint32_t level = attachment.level, slice = attachment.slice;
        // The array is captured by value along with the texture reference. The item therefore
        // stays valid after this loop iteration and does not depend on the encoder's copy of the
        // pass.
        commandBuffer->addWork([texture, level, slice, color] {
            const uint32_t format = texture->desc.pixelFormat;
            fillTexture(texture, level, slice, [&](uint8_t* at) { encodePixel(format, color, at); });
        });
    }
    const RenderPassDepthAttachmentDescriptor& depth = pass.depthAttachment;
    if (depth.texture != nullptr && depth.loadAction == LoadAction::Clear) {
        const Ref<Texture> texture = depth.texture;
        const float value = float(depth.clearDepth);
        const uint32_t level = depth.level, slice = depth.slice;
        // Depth and stencil are cleared by separate items even when both attachments name the same
        // texture. Each writes only its own part of the combined texel, so their order does not
        // change the result.
        commandBuffer->addWork([texture, level, slice, value] {
            const uint32_t format = texture->desc.pixelFormat;
            fillTexture(texture, level, slice, [&](uint8_t* at) { writeDepth(format, value, at); });
        });
    }
    const RenderPassStencilAttachmentDescriptor& stencil = pass.stencilAttachment;
    if (stencil.texture != nullptr && stencil.loadAction == LoadAction::Clear) {
        const Ref<Texture> texture = stencil.texture;
        const uint32_t value = stencil.clearStencil;
        const uint32_t level = stencil.level, slice = stencil.slice;
        commandBuffer->addWork([texture, level, slice, value] {
            const uint32_t format = texture->desc.pixelFormat;
            fillTexture(texture, level, slice, [&](uint8_t* at) { writeStencil(format, value, at); });
        });
    }
}

// The state setters both log and store. A draw reads the stored values at the moment it is
// encoded, so a setter affects later draws only. Without a pipeline, draws are refused.
void RenderCommandEncoder::setRenderPipelineState(const Ref<RenderPipelineState>& state) {
    record("pipeline");
    pipeline = state;
}

void RenderCommandEncoder::setDepthStencilState(const Ref<DepthStencilState>& state) {
    record("depth stencil");
    depthStencil = state;
}

void RenderCommandEncoder::setStencilReferenceValue(uint32_t value) {
    record("stencil reference " + std::to_string(value));
    stencilReference = value;
}

// Cull mode, winding, depth clip, fill mode and depth bias are logged and not stored. The
// rectangle fill works from bounding boxes and uses none of them.
void RenderCommandEncoder::setCullMode(uint64_t mode) { record("cull " + std::to_string(mode)); }

void RenderCommandEncoder::setFrontFacingWinding(uint64_t winding) { record("winding " + std::to_string(winding)); }

void RenderCommandEncoder::setDepthClipMode(uint64_t mode) { record("depth clip " + std::to_string(mode)); }

void RenderCommandEncoder::setTriangleFillMode(TriangleFillMode mode) {
    record("fill mode " + std::to_string(uint32_t(mode)));
}

void RenderCommandEncoder::setDepthBias(float depthBias, float slopeScale, float clamp) {
    record("depth bias " + std::to_string(depthBias) + " " + std::to_string(slopeScale) + " " + std::to_string(clamp));
}

// Replaces the whole list instead of adding to it. A count of 0 leaves no viewport, and a
// rectangle fill then does nothing.
void RenderCommandEncoder::setViewports(const Viewport* list, size_t count) {
    record("viewports " + std::to_string(count));
    viewports.assign(list, list + count);
}

// Also replaces the whole list, but here an empty list means that the fill is not limited by a
// scissor.
void RenderCommandEncoder::setScissorRects(const ScissorRect* rects, size_t count) {
    record("scissors " + std::to_string(count));
    scissors.assign(rects, rects + count);
}

// The buffer itself is not kept. Rectangle fills take their positions only from setVertexBytes at
// index 0, so positions bound through a buffer do not reach them.
void RenderCommandEncoder::setVertexBuffer(const Ref<Buffer>&, uint64_t offset, uint32_t index) {
    record("vertex buffer " + std::to_string(index) + " " + std::to_string(offset));
}

void RenderCommandEncoder::setFragmentBuffer(const Ref<Buffer>&, uint64_t offset, uint32_t index) {
    record("fragment buffer " + std::to_string(index) + " " + std::to_string(offset));
}

// The data is copied at once, so the caller may reuse its memory as soon as this returns. Setting
// an index again replaces the earlier bytes, while fills already encoded keep what they read.
void RenderCommandEncoder::setVertexBytes(const void* data, size_t length, uint32_t index) {
    assert(index < 32);
    record("vertex bytes " + std::to_string(index) + " " + std::to_string(length));
    const auto* bytes = static_cast<const uint8_t*>(data);
    vertexBytes[index].assign(bytes, bytes + length);
}

void RenderCommandEncoder::setFragmentBytes(const void* data, size_t length, uint32_t index) {
    assert(index < 32);
    record("fragment bytes " + std::to_string(index) + " " + std::to_string(length));
    const auto* bytes = static_cast<const uint8_t*>(data);
    fragmentBytes[index].assign(bytes, bytes + length);
}

void RenderCommandEncoder::waitForFence(const Ref<Fence>& fence, uint32_t) { CommandEncoder::waitForFence(fence); }

void RenderCommandEncoder::updateFence(const Ref<Fence>& fence, uint32_t) { CommandEncoder::updateFence(fence); }

void RenderCommandEncoder::useResource(const void* resource, uint32_t usage, uint32_t) {
    CommandEncoder::useResource(resource, usage);
}

// Every draw with a pipeline is logged and counted, but only the two clear shaders, recognised by
// fragment function name, change pixels. The start vertex must be 0 because fillRectangles reads
// positions from the first byte. Several instances would cover the same rectangles, so one fill is
// enough.
void RenderCommandEncoder::drawPrimitives(uint32_t primitiveType, uint32_t vertexStart, uint32_t vertexCount,
                                          uint32_t instanceCount, uint32_t baseInstance) {
    if (pipeline == nullptr) {
        record("draw without pipeline");
        return;
    }
    record("draw " + std::to_string(primitiveType) + " " + std::to_string(vertexStart) + " " +
           std::to_string(vertexCount) + " " + std::to_string(instanceCount) + " " + std::to_string(baseInstance));
    draws++;
    const Ref<Function>& fragment = pipeline->desc.fragmentFunction;
    if (fragment != nullptr && (fragment->name == "clearColorFrag" || fragment->name == "clearDepthFrag") &&
        vertexStart == 0 && instanceCount >= 1) {
        fillRectangles(vertexCount);
    }
}

void RenderCommandEncoder::drawIndexedPrimitives(uint32_t primitiveType, uint32_t indexCount, uint32_t indexType,
                                                 const Ref<Buffer>& indexBuffer, uint64_t indexBufferOffset,
                                                 uint32_t instanceCount, int32_t baseVertex, uint32_t baseInstance) {
    // Type 0 means 2-byte indices and everything else 4-byte ones. Six indices of type 0 at offset
    // 4 need a buffer of at least 4 + 12 = 16 bytes.
    const uint64_t size = indexType == 0 ? 2 : 4;
    if (pipeline == nullptr) {
        record("draw without pipeline");
        return;
    }
    if (indexBuffer == nullptr || indexBufferOffset + uint64_t(indexCount) * size > indexBuffer->length()) {
        record("draw indexed out of range");
        return;
    }
    record("draw indexed " + std::to_string(primitiveType) + " " + std::to_string(indexCount) + " " +
           std::to_string(indexType) + " " + std::to_string(indexBufferOffset) + " " + std::to_string(instanceCount) +
           " " + std::to_string(baseVertex) + " " + std::to_string(baseInstance));
    // Indexed draws are counted but write no pixels. Refused draws return earlier and are left out
    // of the count.
    draws++;
}

// Turns the vertex positions into pixel rectangles now and queues one item that fills them. All
// encoder state is read here, at encode time, so that later setter calls cannot alter this draw.
void RenderCommandEncoder::fillRectangles(uint32_t vertexCount) {
    const std::vector<uint8_t>& positions = vertexBytes[0];
    const std::vector<uint8_t>& values = fragmentBytes[0];
    // A vertex is two floats, 8 bytes, so 12 vertices need 96 bytes of positions. The fragment
    // bytes must hold at least one float. If either is short, the draw stays logged and nothing is
    // filled.
    if (viewports.empty() || positions.size() < size_t(vertexCount) * 8 || values.size() < 4) {
        return;
    }
    const Viewport view = viewports[0];
    // Only the first viewport and scissor count. With no scissor the limits are 0 and the largest
    // 32-bit value, which still stops negative edges.
    const ScissorRect scissor = scissors.empty() ? ScissorRect{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu} : scissors[0];
    struct Rect {
        uint32_t left, top, right, bottom;
    };
    std::vector<Rect> rects;
    // Six vertices, two triangles, make one rectangle. Vertices beyond a multiple of six are
    // ignored: 14 vertices give two rectangles.
    for (uint32_t first = 0; first + 6 <= vertexCount; first += 6) {
        // The minimum starts very high and the maximum very low so that the first vertex replaces
        // both. Taking the bounding box makes the vertex order within the six irrelevant.
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (uint32_t v = first; v < first + 6; v++) {
            float xy[2];
            std::memcpy(xy, positions.data() + size_t(v) * 8, 8);
            minX = std::min(minX, xy[0]);
            maxX = std::max(maxX, xy[0]);
            minY = std::min(minY, xy[1]);
            maxY = std::max(maxY, xy[1]);
        }
        // Maps the clip range -1 to 1 onto the viewport. With origin 0 and width 200, x -1 becomes
        // 0, x 0 becomes 100 and x 1 becomes 200.
        const auto pixelX = [&](float x) { return view.originX + (double(x) + 1.0) * 0.5 * view.width; };
        // Clip space points up and pixel rows run down, so y is flipped. That is why maxY gives
        // the top edge of the rectangle and minY the bottom one.
        const auto pixelY = [&](float y) { return view.originY + (1.0 - double(y)) * 0.5 * view.height; };
        const auto clampEdge = [](double edge, uint64_t low, uint64_t high) {
            const double rounded = std::round(edge);
            // The clamp must come before the cast, since converting a negative double to an
            // unsigned type is undefined. It also applies the scissor: with limits 10 and 50, a
            // rectangle from 60 to 80 gets both edges at 50 and covers no pixels.
            return uint32_t(std::clamp(rounded, double(low), double(high)));
        };
        const uint64_t scissorRight = uint64_t(scissor.x) + scissor.width;
        const uint64_t scissorBottom = uint64_t(scissor.y) + scissor.height;
        Rect rect{clampEdge(pixelX(minX), scissor.x, scissorRight), clampEdge(pixelY(maxY), scissor.y, scissorBottom),
                  clampEdge(pixelX(maxX), scissor.x, scissorRight), clampEdge(pixelY(minY), scissor.y, scissorBottom)};
        rects.push_back(rect);
    }
    const bool colorClear = pipeline->desc.fragmentFunction->name == "clearColorFrag";
    float value[4] = {};
    // A colour clear takes up to four floats and a depth clear just one. Channels that were not
    // supplied stay 0, so 8 bytes set red and green only.
    std::memcpy(value, values.data(), std::min<size_t>(values.size(), colorClear ? 16 : 4));
    const DepthStencilDescriptor depthState = depthStencil != nullptr ? depthStencil->desc : DepthStencilDescriptor{};
    // A colour clear leaves depth alone even if the state enables depth writes. Stencil
    // replacement, decided on the next line, can go with either kind of clear.
    const bool writeDepth = !colorClear && depthState.depthWriteEnabled;
    const bool writeStencilValue = depthState.stencilEnabled && depthState.stencilPassOperation == 2; // replace
    const uint32_t reference = stencilReference;

    struct Target {
        Ref<Texture> texture;
        uint32_t level, slice, writeMask;
    };
    std::vector<Target> colors;
    if (colorClear) {
        for (uint32_t i = 0; i < MaxColorAttachments; i++) {
            const ColorAttachmentDescriptor& blend = pipeline->desc.colorAttachments[i];
            const RenderPassColorAttachmentDescriptor& attachment = pass.colorAttachments[i];
            // A slot is filled only if the pass has a texture there and the pipeline both declares
            // a format and writes at least one channel. For a depth clear the list stays empty.
            if (attachment.texture != nullptr && blend.pixelFormat != 0 && blend.writeMask != 0) {
                colors.push_back({attachment.texture, attachment.level, attachment.slice, blend.writeMask});
            }
        }
    }
    const Ref<Texture> depthTexture = pass.depthAttachment.texture;
    const Ref<Texture> stencilTexture = pass.stencilAttachment.texture;
    const uint32_t depthLevel = pass.depthAttachment.level, depthSlice = pass.depthAttachment.slice;
    // Everything is captured by value: rectangles, targets, texture references and the clear
    // value. The item needs nothing from the encoder when it runs.
    commandBuffer->addWork([=] {
        const auto each = [&](Texture& texture, uint32_t level, uint32_t slice, const auto& write) {
            // Right and bottom edges are exclusive, so left 10 and right 20 cover ten columns and
            // rectangles sharing an edge do not overlap. Every sample of a covered pixel is
            // written, with no partial coverage at the edges.
            for (const Rect& rect : rects) {
                for (uint32_t y = rect.top; y < rect.bottom; y++) {
                    for (uint32_t x = rect.left; x < rect.right; x++) {
                        for (uint32_t s = 0; s < std::max(texture.desc.sampleCount, 1u); s++) {
                            uint8_t* at = texture.texel(x, y, 0, level, slice, s);
                            if (at != nullptr) {
                                write(at);
                            }
                        }
                    }
                }
            }
        };
        for (const Target& target : colors) {
            const uint32_t format = target.texture->desc.pixelFormat;
            each(*target.texture, target.level, target.slice, [&](uint8_t* at) {
                // The old texel is decoded first so that channels outside the mask are written
                // back with their present value. Mask 9 replaces red and alpha and keeps green and
                // blue.
                float channels[4] = {};
                decodePixel(format, at, channels);
                // Write-mask bits: red 8, green 4, blue 2, alpha 1.
                for (int c = 0; c < 4; c++) {
                    if ((target.writeMask >> (3 - c)) & 1u) {
                        channels[c] = value[c];
                    }
                }
                encodePixel(format, channels, at);
            });
        }
        if (writeDepth && depthTexture != nullptr) {
            const uint32_t format = depthTexture->desc.pixelFormat;
            // The namespace prefix is required: the local flag writeDepth hides the function of
            // the same name.
            each(*depthTexture, depthLevel, depthSlice, [&](uint8_t* at) { papple::writeDepth(format, value[0], at); });
        }
        if (writeStencilValue && stencilTexture != nullptr) {
            const uint32_t format = stencilTexture->desc.pixelFormat;
            each(*stencilTexture, depthLevel, depthSlice, [&](uint8_t* at) { writeStencil(format, reference, at); });
        }
    });
}

// Resolves are queued at the end so that they run after the pass's clears and draws and before the
// work of the next encoder, which cannot start until the base call has lowered the open count.
void RenderCommandEncoder::endEncoding() {
    for (const RenderPassColorAttachmentDescriptor& attachment : pass.colorAttachments) {
        if (attachment.texture == nullptr || attachment.resolveTexture == nullptr ||
            attachment.storeAction != StoreAction::MultisampleResolve) {
            continue;
        }
        const Ref<Texture> source = attachment.texture;
        const Ref<Texture> destination = attachment.resolveTexture;
        commandBuffer->addWork([source, destination] {
            // Only the area common to both textures is resolved. A 100 by 80 source and a 64 by 96
            // destination give 64 by 80 texels.
            const uint32_t width = std::min(source->width(), destination->width());
            const uint32_t height = std::min(source->height(), destination->height());
            for (uint32_t y = 0; y < height; y++) {
                for (uint32_t x = 0; x < width; x++) {
                    resolveTexel(*source, x, y, *destination, x, y, 0, 0);
                }
            }
        });
    }
    CommandEncoder::endEncoding();
}

// Compute encoders.

Ref<ComputeCommandEncoder> CommandBuffer::computeCommandEncoder(DispatchType type) {
    assert(encodersOpen == 0 && "one encoder at a time");
    encodersOpen++;
    log.push_back("compute encoder");
    auto encoder = std::make_shared<ComputeCommandEncoder>(this, type);
    encoders.push_back(encoder);
    return encoder;
}

void ComputeCommandEncoder::setComputePipelineState(const Ref<ComputePipelineState>& state) {
    record("compute pipeline");
    pipeline = state;
}

// Only the index and offset are logged. The resolve below reads its parameters from setBytes, so a
// buffer bound here does not feed it.
void ComputeCommandEncoder::setBuffer(const Ref<Buffer>&, uint64_t offset, uint32_t index) {
    record("buffer " + std::to_string(index) + " " + std::to_string(offset));
}

void ComputeCommandEncoder::setBytes(const void* data, size_t length, uint32_t index) {
    assert(index < 32);
    record("bytes " + std::to_string(index) + " " + std::to_string(length));
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes[index].assign(begin, begin + length);
}

// The reference is stored by index and keeps the texture alive. For the resolve, index 0 is the
// source and index 1 the destination.
void ComputeCommandEncoder::setTexture(const Ref<Texture>& texture, uint32_t index) {
    assert(index < 32);
    record("texture " + std::to_string(index));
    textures[index] = texture;
}

void ComputeCommandEncoder::dispatchThreadgroups(Size groups, Size threads) {
    if (pipeline == nullptr) {
        record("dispatch without pipeline");
        return;
    }
    record("dispatch " + std::to_string(groups.width) + " " + std::to_string(groups.height) + " " +
           std::to_string(groups.depth) + " " + std::to_string(threads.width) + " " + std::to_string(threads.height) +
           " " + std::to_string(threads.depth));
    // Only the resolve kernel does anything on the CPU. It needs 24 bytes at index 0 and both
    // textures; other dispatches end with the log line.
    if (pipeline->function == nullptr || pipeline->function->name != "msaaResolve" || bytes[0].size() < 24 ||
        textures[0] == nullptr || textures[1] == nullptr) {
        return;
    }
    // Six 32-bit values in this order: destination x and y, source x and y, then width and height.
    // They are copied out now, so later setBytes calls do not affect this dispatch.
    uint32_t params[6];
    std::memcpy(params, bytes[0].data(), sizeof(params));
    const Ref<Texture> source = textures[0];
    const Ref<Texture> destination = textures[1];
    // The grid is groups times threads per group, multiplied in 64 bits to avoid overflow. Groups
    // of 4 by 2 with 8 by 8 threads make 32 by 16; a resolve size of 30 by 10 then limits the work
    // to 30 by 10 texels.
    const uint64_t gridWidth = uint64_t(groups.width) * threads.width;
    const uint64_t gridHeight = uint64_t(groups.height) * threads.height;
    commandBuffer->addWork([=] {
        // Threads outside the resolve size do nothing.
        const uint64_t width = std::min<uint64_t>(gridWidth, params[4]);
        const uint64_t height = std::min<uint64_t>(gridHeight, params[5]);
        for (uint64_t y = 0; y < height; y++) {
            for (uint64_t x = 0; x < width; x++) {
                resolveTexel(*source, uint32_t(params[2] + x), uint32_t(params[3] + y), *destination,
                             uint32_t(params[0] + x), uint32_t(params[1] + y), 0, 0);
            }
        }
    });
}

} // namespace papple
