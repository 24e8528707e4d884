/*
 * Implements the render interface without a GPU: objects are made with readable ids, and calls on
 * them are written as text lines to one shared log that tests compare. FakeRenderDevice owns the
 * log and the id counters, and the objects it makes, directly or through queues and pools, keep
 * raw pointers back to them, so the device must outlive them. Commands are logged when they are
 * recorded, not when a queue executes them. Buffers have real bytes behind them, while textures
 * keep only their description.
 */
#include "test_support/fake_render_device.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace test_support {

namespace {

// Objects that only need a name in the log.
template <typename Base> class Named final : public Base {
public:
    // The log pointer is not owned and is used again in the destructor, so the log has to live
    // longer than the object.
    Named(FakeRenderLog* log_, std::string id_) : log(log_), id(std::move(id_)) {}
    ~Named() override { log->record(id + ".destroy"); }
    FakeRenderLog* log;
    std::string id;
};

// The id is the texture's id plus a suffix without a number, so two views of texture1 both appear
// as texture1.view in the log.
class FakeTextureView final : public ruzid::RenderTextureView {
public:
    FakeTextureView(FakeRenderLog* log_, std::string id_) : log(log_), id(std::move(id_)) {}
    ~FakeTextureView() override { log->record(id + ".destroy"); }
    FakeRenderLog* log;
    std::string id;
};

// Keeps no record of what was bound; the log lines are the only trace. The setters are defined
// further down because they need idOf to name their arguments.
class FakeDescriptorSet final : public ruzid::RenderDescriptorSet {
public:
    FakeDescriptorSet(FakeRenderLog* log_, std::string id_) : log(log_), id(std::move(id_)) {}
    ~FakeDescriptorSet() override { log->record(id + ".destroy"); }
    void setBuffer(uint32_t index, const ruzid::RenderBuffer* buffer, uint64_t size,
                   const ruzid::RenderBufferStructuredView* structured,
                   const ruzid::RenderBufferFormattedView* formatted) override;
    void setTexture(uint32_t index, const ruzid::RenderTexture* texture, ruzid::RenderTextureLayout layout,
                    const ruzid::RenderTextureView* view) override;
    void setSampler(uint32_t index, const ruzid::RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t index, const ruzid::RenderAccelerationStructure* structure) override;
    FakeRenderLog* log;
    std::string id;
};

// Holds the device and not just the log, because it draws ids from the same counters. A buffer
// made from a pool after the device made buffer1 is called buffer2.
class FakePool final : public ruzid::RenderPool {
public:
    FakePool(FakeRenderDevice* device_, std::string id_) : device(device_), id(std::move(id_)) {}
    ~FakePool() override { device->log.record(id + ".destroy"); }
    std::unique_ptr<ruzid::RenderBuffer> createBuffer(const ruzid::RenderBufferDesc& desc) override {
        auto buffer = std::make_unique<FakeRenderBuffer>(&device->log, device->nextId("buffer"), desc);
        // The line starts with the pool's id where the device's own line starts with "device", so
        // a test can tell which of the two made a buffer.
        device->log.record(fmt::format("{}.createBuffer size={} -> {}", id, desc.size, buffer->id));
        return buffer;
    }
    std::unique_ptr<ruzid::RenderTexture> createTexture(const ruzid::RenderTextureDesc& desc) override {
        auto texture = std::make_unique<FakeRenderTexture>(&device->log, device->nextId("texture"), desc);
        device->log.record(fmt::format("{}.createTexture {}x{} -> {}", id, desc.width, desc.height, texture->id));
        return texture;
    }
    FakeRenderDevice* device;
    std::string id;
};

class FakeFramebuffer final : public ruzid::RenderFramebuffer {
public:
    FakeFramebuffer(FakeRenderLog* log_, std::string id_, uint32_t width_, uint32_t height_)
        : log(log_), id(std::move(id_)), width(width_), height(height_) {}
    ~FakeFramebuffer() override { log->record(id + ".destroy"); }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    FakeRenderLog* log;
    std::string id;
    uint32_t width, height;
};

// The results start as zeros and queryResults leaves them so. Code that subtracts two timestamps
// therefore gets 0. The vector keeps its size, so the pointer from getResults holds for the pool's
// lifetime.
class FakeQueryPool final : public ruzid::RenderQueryPool {
public:
    FakeQueryPool(FakeRenderLog* log_, std::string id_, uint32_t count)
        : log(log_), id(std::move(id_)), results(count, 0) {}
    ~FakeQueryPool() override { log->record(id + ".destroy"); }
    void queryResults() override { log->record(id + ".queryResults"); }
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return static_cast<uint32_t>(results.size()); }
    FakeRenderLog* log;
    std::string id;
    std::vector<uint64_t> results;
};

// The log name of any object the fake made; "-" for null, "?" for a foreign object.
template <typename T> std::string idOf(const T* object) {
    if (object == nullptr) {
        return "-";
    }
    // The casts look at the real type, so the static type of the pointer does not matter, but the
    // object must still be alive. A new fake type needs its own branch here, or it is logged as
    // "?".
    if (auto* o = dynamic_cast<const FakeRenderBuffer*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderTexture*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderShader*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderPipeline*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderCommandList*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderCommandFence*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderCommandSemaphore*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeDescriptorSet*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeTextureView*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeFramebuffer*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeQueryPool*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const Named<ruzid::RenderSampler>*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const FakeRenderPipelineLayout*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const Named<ruzid::RenderBufferFormattedView>*>(object)) {
        return o->id;
    }
    if (auto* o = dynamic_cast<const Named<ruzid::RenderAccelerationStructure>*>(object)) {
        return o->id;
    }
    return "?";
}

// Joins ids with commas, as in "list1,list2". The array is not read when the count is 0, so it may
// then be null. A single null entry gives "-" too, the same text as an empty list.
template <typename T> std::string idList(T* const* objects, uint32_t count) {
    if (count == 0) {
        return "-";
    }
    std::string text;
    for (uint32_t i = 0; i < count; i++) {
        text += (i == 0 ? "" : ",") + idOf(objects[i]);
    }
    return text;
}

void FakeDescriptorSet::setBuffer(uint32_t index, const ruzid::RenderBuffer* buffer, uint64_t size,
                                  const ruzid::RenderBufferStructuredView* structured,
                                  const ruzid::RenderBufferFormattedView* formatted) {
    // A missing structured view is logged as stride 0, and a missing formatted view as "-", so
    // raw, structured and formatted bindings can be told apart in one line format.
    log->record(fmt::format("{}.setBuffer {} {} size={} stride={} view={}", id, index, idOf(buffer), size,
                            structured != nullptr ? structured->structureByteStride : 0, idOf(formatted)));
}

void FakeDescriptorSet::setTexture(uint32_t index, const ruzid::RenderTexture* texture,
                                   ruzid::RenderTextureLayout layout, const ruzid::RenderTextureView* view) {
    // The layout is logged as the number behind the enum, so expected lines depend on the order of
    // its values.
    log->record(
        fmt::format("{}.setTexture {} {} layout={} view={}", id, index, idOf(texture), uint32_t(layout), idOf(view)));
}

void FakeDescriptorSet::setSampler(uint32_t index, const ruzid::RenderSampler* sampler) {
    log->record(fmt::format("{}.setSampler {} {}", id, index, idOf(sampler)));
}

void FakeDescriptorSet::setAccelerationStructure(uint32_t index, const ruzid::RenderAccelerationStructure* structure) {
    log->record(fmt::format("{}.setAccelerationStructure {} {}", id, index, idOf(structure)));
}

} // namespace

// Takes the mutex itself, and so must not be called with it held. Callers build their text first,
// which keeps the formatting outside the lock.
void FakeRenderLog::record(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
}

// Returns a copy made under the lock, so a test can walk the lines while another thread goes on
// recording.
std::vector<std::string> FakeRenderLog::calls() const {
    std::lock_guard lock(mutex);
    return lines;
}

// The prefix has to match from the first character. "buffer1" also finds lines of buffer10, so
// include the dot, as in "buffer1.", to pick out one object. An empty prefix returns the whole
// log.
std::vector<std::string> FakeRenderLog::matching(const std::string& prefix) const {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// Drops only the lines. The device's id counters run on, so after a clear the next buffer does not
// start again at buffer1.
void FakeRenderLog::clear() {
    std::lock_guard lock(mutex);
    lines.clear();
}

// The storage is zero-filled and takes its size from the description. It is not resized here
// afterwards, so mapped pointers stay good until the buffer is destroyed.
FakeRenderBuffer::FakeRenderBuffer(FakeRenderLog* log_, std::string id_, const ruzid::RenderBufferDesc& desc_)
    : log(log_), id(std::move(id_)), desc(desc_), bytes(desc_.size, 0) {}
FakeRenderBuffer::~FakeRenderBuffer() { log->record(id + ".destroy"); }
// Hands out the start of the whole storage whatever the subresource or range, so a caller that
// maps a range still has to add its own offset. Maps may nest; mapCount returns to its earlier
// value once each has its unmap.
void* FakeRenderBuffer::map(uint32_t subresource, const ruzid::RenderRange*) {
    log->record(fmt::format("{}.map {}", id, subresource));
    mapCount++;
    return bytes.data();
}
// There is nothing to copy back: writes through the mapped pointer went straight into bytes.
void FakeRenderBuffer::unmap(uint32_t subresource, const ruzid::RenderRange*) {
    log->record(fmt::format("{}.unmap {}", id, subresource));
    mapCount--;
}
std::unique_ptr<ruzid::RenderBufferFormattedView>
FakeRenderBuffer::createBufferFormattedView(ruzid::RenderFormat format) {
    // The view's destruction is logged as "buffer1.view.destroy", which the prefix "buffer1." also
    // matches.
    auto view = std::make_unique<Named<ruzid::RenderBufferFormattedView>>(log, id + ".view");
    log->record(fmt::format("{}.createBufferFormattedView format={}", id, uint32_t(format)));
    return view;
}
void FakeRenderBuffer::setName(const std::string& name) { log->record(id + ".setName " + name); }
// The address is the host address of the bytes, so it differs from run to run and should not
// appear in expected text. A buffer of size 0 may give 0.
uint64_t FakeRenderBuffer::getDeviceAddress() const { return reinterpret_cast<uint64_t>(bytes.data()); }

FakeRenderTexture::FakeRenderTexture(FakeRenderLog* log_, std::string id_, const ruzid::RenderTextureDesc& desc_)
    : log(log_), id(std::move(id_)), desc(desc_) {}
FakeRenderTexture::~FakeRenderTexture() { log->record(id + ".destroy"); }
std::unique_ptr<ruzid::RenderTextureView>
FakeRenderTexture::createTextureView(const ruzid::RenderTextureViewDesc&) const {
    // The view description is neither kept nor logged, so a test cannot tell from this line which
    // part of the texture is viewed.
    log->record(id + ".createTextureView");
    return std::make_unique<FakeTextureView>(log, id + ".view");
}
void FakeRenderTexture::setName(const std::string& name_) {
    // Kept as well as logged, so the name can still be read from the texture after the log has
    // been cleared.
    name = name_;
    log->record(id + ".setName " + name_);
}

FakeRenderShader::FakeRenderShader(FakeRenderLog* log_, std::string id_, const void* data, uint64_t size,
                                   const char* entry, ruzid::RenderShaderFormat format_)
    : log(log_), id(std::move(id_)), entryPoint(entry != nullptr ? entry : ""), format(format_) {
    // Copies the code, so the caller may free its own block after creation. Null data leaves bytes
    // empty whatever the size says. A null entry point has already become an empty string, as
    // std::string cannot be built from a null pointer.
    if (data != nullptr) {
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
}
FakeRenderShader::~FakeRenderShader() { log->record(id + ".destroy"); }
void FakeRenderShader::setName(const std::string& name) { log->record(id + ".setName " + name); }

FakeRenderPipeline::FakeRenderPipeline(FakeRenderLog* log_, std::string id_) : log(log_), id(std::move(id_)) {}
FakeRenderPipeline::~FakeRenderPipeline() { log->record(id + ".destroy"); }
void FakeRenderPipeline::setName(const std::string& name) { log->record(id + ".setName " + name); }
ruzid::RenderPipelineProgram FakeRenderPipeline::getProgram(const std::string& name) const {
    log->record(id + ".getProgram " + name);
    // The name has no effect on the result: every lookup gives the same value-initialised program.
    return {};
}

// Copies the ranges out of the description, which holds them as pointer and count and may be gone
// once creation returns. The push constant ranges are needed later, when a command list works out
// the size of a push.
FakeRenderPipelineLayout::FakeRenderPipelineLayout(FakeRenderLog* log_, std::string id_,
                                                   const ruzid::RenderPipelineLayoutDesc& desc)
    : log(log_), id(std::move(id_)),
      pushConstantRanges(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount) {
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        const ruzid::RenderDescriptorSetDesc& setDesc = desc.descriptorSetDescs[i];
        Set set;
        set.ranges.assign(setDesc.descriptorRanges, setDesc.descriptorRanges + setDesc.descriptorRangesCount);
        for (const ruzid::RenderDescriptorRange& range : set.ranges) {
            // Adds an entry for every range, even one without immutable samplers, so that
            // immutableSamplers[i] belongs to ranges[i]. A range with 2 immutable samplers
            // followed by a plain one gives lists of 2 and 0.
            set.immutableSamplers.emplace_back();
            if (range.immutableSampler != nullptr) {
                set.immutableSamplers.back().assign(range.immutableSampler, range.immutableSampler + range.count);
            }
        }
        set.lastRangeIsBoundless = setDesc.lastRangeIsBoundless;
        set.boundlessRangeSize = setDesc.boundlessRangeSize;
        sets.push_back(std::move(set));
    }
}
FakeRenderPipelineLayout::~FakeRenderPipelineLayout() { log->record(id + ".destroy"); }

FakeRenderCommandList::FakeRenderCommandList(FakeRenderLog* log_, std::string id_, ruzid::RenderCommandListType type_)
    : log(log_), id(std::move(id_)), type(type_) {}
FakeRenderCommandList::~FakeRenderCommandList() { log->record(id + ".destroy"); }
// Puts the list's id before the command, so "list1." as a prefix finds all that one list recorded,
// in order.
void FakeRenderCommandList::call(const std::string& line) const { log->record(id + "." + line); }
// Shared by the compute, graphics and raytracing pushes. A size of 0 stands for the whole range:
// with a 16-byte range it is logged as size=16 and 16 bytes are read, whatever the offset. If no
// layout is set or the index lies past its ranges, the size stays 0 and an empty entry is stored.
void FakeRenderCommandList::push(const char* kind, const ruzid::RenderPipelineLayout* layout, uint32_t rangeIndex,
                                 const void* data, uint32_t offset, uint32_t size) {
    const auto* fake = dynamic_cast<const FakeRenderPipelineLayout*>(layout);
    if (size == 0 && fake != nullptr && rangeIndex < fake->pushConstantRanges.size()) {
        size = fake->pushConstantRanges[rangeIndex].size;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copies at once, since the caller may reuse its data for the next push. One entry is added
    // per push, in call order across all three kinds. The offset is only logged; reading begins at
    // the start of data.
    pushConstants.emplace_back(bytes, bytes + size);
    call(fmt::format("{} {} offset={} size={}", kind, rangeIndex, offset, size));
}
// Only sets the flag and logs. Earlier pushConstants entries stay, so a list that is recorded
// twice holds the pushes of both recordings.
void FakeRenderCommandList::begin() {
    recording = true;
    call("begin");
}
void FakeRenderCommandList::end() {
    recording = false;
    call("end");
}
void FakeRenderCommandList::barriers(ruzid::RenderBarrierStages stages, const ruzid::RenderBufferBarrier*,
                                     uint32_t bufferBarriersCount, const ruzid::RenderTextureBarrier* textureBarriers,
                                     uint32_t textureBarriersCount) {
    // Each texture brings its own leading space, so with none the line ends cleanly after the
    // count. One texture reads as "textures=1 texture1:2", the last number being its layout.
    // Buffer barriers are counted but not named.
    std::string textures;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        textures += fmt::format(" {}:{}", idOf(textureBarriers[i].texture), uint32_t(textureBarriers[i].layout));
    }
    call(fmt::format("barriers stages={} buffers={} textures={}{}", uint32_t(stages), bufferBarriersCount,
                     textureBarriersCount, textures));
}
void FakeRenderCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    call(fmt::format("dispatch {} {} {}", x, y, z));
}
void FakeRenderCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, ruzid::RenderBufferReference,
                                      const ruzid::RenderShaderBindingGroupsInfo&) {
    // Only the dimensions are logged; the shader binding table and its groups leave no trace.
    call(fmt::format("traceRays {} {} {}", width, height, depth));
}
void FakeRenderCommandList::drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                          uint32_t startInstance) {
    call(fmt::format("drawInstanced {} {} {} {}", vertexCount, instanceCount, startVertex, startInstance));
}
void FakeRenderCommandList::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                                 int32_t baseVertex, uint32_t startInstance) {
    call(fmt::format("drawIndexedInstanced {} {} {} {} {}", indexCount, instanceCount, startIndex, baseVertex,
                     startInstance));
}
void FakeRenderCommandList::setPipeline(const ruzid::RenderPipeline* pipeline) {
    call("setPipeline " + idOf(pipeline));
}
void FakeRenderCommandList::setComputePipelineLayout(const ruzid::RenderPipelineLayout* layout) {
    // Remembered so that a later push with size 0 can look up its range. The layout is not owned
    // and must stay alive as long as pushes use it.
    computeLayout = layout;
    call("setComputePipelineLayout " + idOf(layout));
}
void FakeRenderCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                    uint32_t size) {
    push("setComputePushConstants", computeLayout, rangeIndex, data, offset, size);
}
void FakeRenderCommandList::setComputeDescriptorSet(ruzid::RenderDescriptorSet* set, uint32_t setIndex) {
    call(fmt::format("setComputeDescriptorSet {} {}", idOf(set), setIndex));
}
void FakeRenderCommandList::setGraphicsPipelineLayout(const ruzid::RenderPipelineLayout* layout) {
    // Kept apart from the compute and raytracing layouts, so binding one kind does not change how
    // a push of another kind is sized.
    graphicsLayout = layout;
    call("setGraphicsPipelineLayout " + idOf(layout));
}
void FakeRenderCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                     uint32_t size) {
    push("setGraphicsPushConstants", graphicsLayout, rangeIndex, data, offset, size);
}
void FakeRenderCommandList::setGraphicsDescriptorSet(ruzid::RenderDescriptorSet* set, uint32_t setIndex) {
    call(fmt::format("setGraphicsDescriptorSet {} {}", idOf(set), setIndex));
}
void FakeRenderCommandList::setGraphicsRootDescriptor(ruzid::RenderBufferReference reference, uint32_t index) {
    // A buffer reference is written as id and byte offset, as in "buffer1+256", followed here by
    // the root index.
    call(fmt::format("setGraphicsRootDescriptor {}+{} {}", idOf(reference.ref), reference.offset, index));
}
void FakeRenderCommandList::setRaytracingPipelineLayout(const ruzid::RenderPipelineLayout* layout) {
    raytracingLayout = layout;
    call("setRaytracingPipelineLayout " + idOf(layout));
}
void FakeRenderCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                       uint32_t size) {
    push("setRaytracingPushConstants", raytracingLayout, rangeIndex, data, offset, size);
}
void FakeRenderCommandList::setRaytracingDescriptorSet(ruzid::RenderDescriptorSet* set, uint32_t setIndex) {
    call(fmt::format("setRaytracingDescriptorSet {} {}", idOf(set), setIndex));
}
void FakeRenderCommandList::setIndexBuffer(const ruzid::RenderIndexBufferView* view) {
    // Both a null view and a view without a buffer read as "-". The offset, size and format of the
    // view are left out.
    call("setIndexBuffer " + (view != nullptr ? idOf(view->buffer.ref) : std::string("-")));
}
void FakeRenderCommandList::setVertexBuffers(uint32_t startSlot, const ruzid::RenderVertexBufferView* views,
                                             uint32_t viewCount, const ruzid::RenderInputSlot*) {
    // Two buffers from slot 0 read as "setVertexBuffers 0 2 buffer1 buffer2". The offsets and the
    // input slots are not logged, so a wrong stride would not show in the text.
    std::string buffers;
    for (uint32_t i = 0; i < viewCount; i++) {
        buffers += " " + idOf(views[i].buffer.ref);
    }
    call(fmt::format("setVertexBuffers {} {}{}", startSlot, viewCount, buffers));
}
void FakeRenderCommandList::setViewports(const ruzid::RenderViewport* viewports, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; i++) {
        // Position, then width and height; the depth range is left out. Scissors, by contrast, are
        // logged by their four edges.
        text += fmt::format(" {},{},{},{}", viewports[i].x, viewports[i].y, viewports[i].width, viewports[i].height);
    }
    call(fmt::format("setViewports {}{}", count, text));
}
void FakeRenderCommandList::setScissors(const ruzid::RenderRect* rects, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; i++) {
        // Right and bottom are edges, not sizes: a rect from 10,20 that is 100 wide and 50 high
        // reads as 10,20,110,70.
        text += fmt::format(" {},{},{},{}", rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    }
    call(fmt::format("setScissors {}{}", count, text));
}
void FakeRenderCommandList::setFramebuffer(const ruzid::RenderFramebuffer* framebuffer) {
    call("setFramebuffer " + idOf(framebuffer));
}
void FakeRenderCommandList::setDepthBias(float bias, float clamp, float slope) {
    call(fmt::format("setDepthBias {} {} {}", bias, clamp, slope));
}
void FakeRenderCommandList::clearColor(uint32_t attachment, ruzid::RenderColor color, const ruzid::RenderRect*,
                                       uint32_t rectCount) {
    // The rects are only counted, so their positions cannot be checked through the log.
    call(fmt::format("clearColor {} {},{},{},{} rects={}", attachment, color.r, color.g, color.b, color.a, rectCount));
}
void FakeRenderCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depth, uint32_t stencil,
                                              const ruzid::RenderRect*, uint32_t rectCount) {
    // The two flags print as true or false. Depth and stencil are logged even when their flag is
    // false.
    call(fmt::format("clearDepthStencil {} {} {} {} rects={}", clearDepth, clearStencil, depth, stencil, rectCount));
}
void FakeRenderCommandList::copyBufferRegion(ruzid::RenderBufferReference dst, ruzid::RenderBufferReference src,
                                             uint64_t size) {
    // Only logged: unlike copyBuffer, no bytes move, so the destination keeps its old contents.
    call(fmt::format("copyBufferRegion {}+{} {}+{} {}", idOf(dst.ref), dst.offset, idOf(src.ref), src.offset, size));
}
void FakeRenderCommandList::copyTextureRegion(const ruzid::RenderTextureCopyLocation& dst,
                                              const ruzid::RenderTextureCopyLocation& src, uint32_t dstX, uint32_t dstY,
                                              uint32_t dstZ, const ruzid::RenderBox*) {
    // A location is named by its texture if it has one and by its buffer otherwise, so uploads and
    // readbacks read as "texture1 buffer1" or the reverse, destination first. The source box is
    // not logged.
    const std::string dstId = dst.texture != nullptr ? idOf(dst.texture) : idOf(dst.buffer);
    const std::string srcId = src.texture != nullptr ? idOf(src.texture) : idOf(src.buffer);
    call(fmt::format("copyTextureRegion {} {} at {},{},{}", dstId, srcId, dstX, dstY, dstZ));
}
void FakeRenderCommandList::copyBuffer(const ruzid::RenderBuffer* dst, const ruzid::RenderBuffer* src) {
    call(fmt::format("copyBuffer {} {}", idOf(dst), idOf(src)));
    // The interface passes the destination as const, but the copy has to write to it. The bytes
    // move now, while the command is being recorded, so the source must be filled before this call
    // and not merely before the list is executed.
    auto* to = dynamic_cast<FakeRenderBuffer*>(const_cast<ruzid::RenderBuffer*>(dst));
    auto* from = dynamic_cast<const FakeRenderBuffer*>(src);
    if (to != nullptr && from != nullptr) {
        // Limited by the smaller buffer: 64 bytes copied into a 16-byte buffer move 16.
        std::memcpy(to->bytes.data(), from->bytes.data(), std::min(to->bytes.size(), from->bytes.size()));
    }
}
void FakeRenderCommandList::copyTexture(const ruzid::RenderTexture* dst, const ruzid::RenderTexture* src) {
    call(fmt::format("copyTexture {} {}", idOf(dst), idOf(src)));
}
void FakeRenderCommandList::resolveTexture(const ruzid::RenderTexture* dst, const ruzid::RenderTexture* src) {
    call(fmt::format("resolveTexture {} {}", idOf(dst), idOf(src)));
}
void FakeRenderCommandList::resolveTextureRegion(const ruzid::RenderTexture* dst, uint32_t dstX, uint32_t dstY,
                                                 const ruzid::RenderTexture* src, const ruzid::RenderRect*,
                                                 ruzid::RenderResolveMode mode) {
    // The destination position comes right after its id; the source rect is left out.
    call(fmt::format("resolveTextureRegion {} {},{} {} mode={}", idOf(dst), dstX, dstY, idOf(src), uint32_t(mode)));
}
void FakeRenderCommandList::buildBottomLevelAS(const ruzid::RenderAccelerationStructure* dst,
                                               ruzid::RenderBufferReference,
                                               const ruzid::RenderBottomLevelASBuildInfo&) {
    // The scratch buffer and the build info are ignored, and the structure itself does not change.
    call("buildBottomLevelAS " + idOf(dst));
}
void FakeRenderCommandList::buildTopLevelAS(const ruzid::RenderAccelerationStructure* dst, ruzid::RenderBufferReference,
                                            ruzid::RenderBufferReference, const ruzid::RenderTopLevelASBuildInfo&) {
    call("buildTopLevelAS " + idOf(dst));
}
void FakeRenderCommandList::discardTexture(const ruzid::RenderTexture* texture) {
    call("discardTexture " + idOf(texture));
}
void FakeRenderCommandList::resetQueryPool(const ruzid::RenderQueryPool* pool, uint32_t first, uint32_t count) {
    // Neither this nor writeTimestamp touches the pool's results, which stay at zero.
    call(fmt::format("resetQueryPool {} {} {}", idOf(pool), first, count));
}
void FakeRenderCommandList::writeTimestamp(const ruzid::RenderQueryPool* pool, uint32_t index) {
    call(fmt::format("writeTimestamp {} {}", idOf(pool), index));
}

FakeRenderCommandFence::FakeRenderCommandFence(FakeRenderLog* log_, std::string id_) : log(log_), id(std::move(id_)) {}
FakeRenderCommandFence::~FakeRenderCommandFence() { log->record(id + ".destroy"); }

FakeRenderCommandSemaphore::FakeRenderCommandSemaphore(FakeRenderLog* log_, std::string id_)
    : log(log_), id(std::move(id_)) {}
FakeRenderCommandSemaphore::~FakeRenderCommandSemaphore() { log->record(id + ".destroy"); }

// Keeps the device so that the lists it makes take ids from the shared counters and write to the
// shared log.
FakeRenderCommandQueue::FakeRenderCommandQueue(FakeRenderDevice* device_, std::string id_,
                                               ruzid::RenderCommandListType type_)
    : device(device_), id(std::move(id_)), type(type_) {}
FakeRenderCommandQueue::~FakeRenderCommandQueue() { device->log.record(id + ".destroy"); }
std::unique_ptr<ruzid::RenderCommandList> FakeRenderCommandQueue::createCommandList() {
    // The list takes on the queue's type. Numbering runs across all queues, so the first list of a
    // second queue may well be list2.
    auto list = std::make_unique<FakeRenderCommandList>(&device->log, device->nextId("list"), type);
    device->log.record(id + ".createCommandList -> " + list->id);
    return list;
}
std::unique_ptr<ruzid::RenderSwapChain> FakeRenderCommandQueue::createSwapChain(const ruzid::RenderSwapChainDesc&) {
    // A test gets a swap chain only by setting both sizes on the device. With either at 0 the
    // caller receives null, which exercises the path for a failed creation. The description passed
    // in is ignored.
    if (device->swapChainWidth != 0 && device->swapChainHeight != 0) {
        device->log.record(id + ".createSwapChain -> swapchain");
        return std::make_unique<FakeRenderSwapChain>(device->swapChainWidth, device->swapChainHeight);
    }
    device->log.record(id + ".createSwapChain -> -");
    return nullptr;
}
void FakeRenderCommandQueue::executeCommandLists(const ruzid::RenderCommandList** lists, uint32_t listCount,
                                                 ruzid::RenderCommandSemaphore** waits, uint32_t waitCount,
                                                 ruzid::RenderCommandSemaphore** signals, uint32_t signalCount,
                                                 ruzid::RenderCommandFence* fence) {
    // The lists are named but not replayed, since their effects took place during recording. Waits
    // and signals are logged without checking that a semaphore was signalled before.
    device->log.record(fmt::format("{}.executeCommandLists lists={} waits={} signals={} fence={}", id,
                                   idList(lists, listCount), idList(waits, waitCount), idList(signals, signalCount),
                                   idOf(fence)));
    // The work counts as done at once, so the fence is signalled before this returns. A null fence
    // fails the cast and is skipped.
    if (auto* fake = dynamic_cast<FakeRenderCommandFence*>(fence)) {
        fake->signalled = true;
    }
}
void FakeRenderCommandQueue::waitForCommandFence(ruzid::RenderCommandFence* fence) {
    // Returns without blocking, even for a fence that was never submitted, and leaves its
    // signalled flag as it was.
    device->log.record(id + ".waitForCommandFence " + idOf(fence));
}

FakeRenderDevice::FakeRenderDevice() { description.name = "Fake Device"; }
FakeRenderDevice::~FakeRenderDevice() = default;

std::string FakeRenderDevice::nextId(const std::string& kind) {
    std::lock_guard lock(idMutex);
    // Each kind counts separately from 1, so a new texture does not shift the buffer numbers. The
    // counter's mutex is separate from the log's: threads that create objects together get
    // distinct ids, but their log lines may come in another order.
    return kind + std::to_string(++counters[kind]);
}

std::unique_ptr<ruzid::RenderDescriptorSet>
FakeRenderDevice::createDescriptorSet(const ruzid::RenderDescriptorSetDesc& desc) {
    auto set = std::make_unique<FakeDescriptorSet>(&log, nextId("set"));
    log.record(fmt::format("device.createDescriptorSet ranges={} -> {}", desc.descriptorRangesCount, set->id));
    return set;
}
std::unique_ptr<ruzid::RenderShader> FakeRenderDevice::createShader(const void* data, uint64_t size,
                                                                    const char* entryPointName,
                                                                    ruzid::RenderShaderFormat format) {
    auto shader = std::make_unique<FakeRenderShader>(&log, nextId("shader"), data, size, entryPointName, format);
    log.record(fmt::format("device.createShader size={} entry={} format={} -> {}", size, shader->entryPoint,
                           uint32_t(format), shader->id));
    return shader;
}
std::unique_ptr<ruzid::RenderSampler> FakeRenderDevice::createSampler(const ruzid::RenderSamplerDesc& desc) {
    // The description is kept here because the log line does not show it. If the list is left
    // uncleared and samplers are made one after another, sampler1 has entry 0, sampler2 entry 1,
    // and so on.
    samplerDescs.push_back(desc);
    auto sampler = std::make_unique<Named<ruzid::RenderSampler>>(&log, nextId("sampler"));
    log.record("device.createSampler -> " + sampler->id);
    return sampler;
}
namespace {
// Copies a shader's id, code, entry point and format by value, so a test can inspect what a
// pipeline was built from after the shader is gone. A null or foreign shader gives an empty copy.
FakeRenderPipeline::ShaderCopy copyOf(const ruzid::RenderShader* shader) {
    const auto* fake = dynamic_cast<const FakeRenderShader*>(shader);
    if (fake == nullptr) {
        return {};
    }
    return {fake->id, fake->bytes, fake->entryPoint, fake->format};
}
} // namespace

std::unique_ptr<ruzid::RenderPipeline>
FakeRenderDevice::createComputePipeline(const ruzid::RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<FakeRenderPipeline>(&log, nextId("pipeline"));
    pipeline->shaders = {desc.computeShader};
    // The constants are copied into the pipeline's own vector because the description only points
    // at them. In the stored computeDesc those pointers still refer to the caller's memory, so
    // read the vector instead.
    pipeline->specConstants.assign(desc.specConstants, desc.specConstants + desc.specConstantsCount);
    pipeline->shaderCopies = {copyOf(desc.computeShader)};
    pipeline->compute = true;
    pipeline->computeDesc = desc;
    // failPipeline picks which pipeline comes out invalid: 3 marks pipeline3, counting compute and
    // graphics pipelines together. Ids start at 1, so 0 marks none. The object is still returned,
    // so the caller has to look at valid and not just test for null.
    pipeline->valid = pipeline->id != fmt::format("pipeline{}", failPipeline);
    log.record(fmt::format("device.createComputePipeline layout={} shader={} group={}x{}x{} -> {}",
                           idOf(desc.pipelineLayout), idOf(desc.computeShader), desc.threadGroupSizeX,
                           desc.threadGroupSizeY, desc.threadGroupSizeZ, pipeline->id));
    return pipeline;
}
std::unique_ptr<ruzid::RenderPipeline>
FakeRenderDevice::createGraphicsPipeline(const ruzid::RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<FakeRenderPipeline>(&log, nextId("pipeline"));
    // The order vertex, geometry, pixel is the same in shaders and shaderCopies. A pipeline
    // without a geometry shader keeps a null and an empty copy in the middle, so the pixel shader
    // is at index 2 either way.
    pipeline->shaders = {desc.vertexShader, desc.geometryShader, desc.pixelShader};
    pipeline->specConstants.assign(desc.specConstants, desc.specConstants + desc.specConstantsCount);
    pipeline->shaderCopies = {copyOf(desc.vertexShader), copyOf(desc.geometryShader), copyOf(desc.pixelShader)};
    pipeline->graphicsDesc = desc;
    pipeline->valid = pipeline->id != fmt::format("pipeline{}", failPipeline);
    log.record(fmt::format("device.createGraphicsPipeline layout={} vs={} gs={} ps={} -> {}", idOf(desc.pipelineLayout),
                           idOf(desc.vertexShader), idOf(desc.geometryShader), idOf(desc.pixelShader), pipeline->id));
    return pipeline;
}
std::unique_ptr<ruzid::RenderPipeline>
FakeRenderDevice::createRaytracingPipeline(const ruzid::RenderRaytracingPipelineDesc&, const ruzid::RenderPipeline*) {
    // Raytracing pipelines are not modelled: the caller gets null, logged as "-".
    log.record("device.createRaytracingPipeline -> -");
    return nullptr;
}
std::unique_ptr<ruzid::RenderCommandQueue> FakeRenderDevice::createCommandQueue(ruzid::RenderCommandListType type) {
    auto queue = std::make_unique<FakeRenderCommandQueue>(this, nextId("queue"), type);
    log.record(fmt::format("device.createCommandQueue type={} -> {}", uint32_t(type), queue->id));
    return queue;
}
std::unique_ptr<ruzid::RenderBuffer> FakeRenderDevice::createBuffer(const ruzid::RenderBufferDesc& desc) {
    auto buffer = std::make_unique<FakeRenderBuffer>(&log, nextId("buffer"), desc);
    // Heap and flags are logged as plain numbers. They appear here but not in the line a pool
    // writes for its buffers.
    log.record(fmt::format("device.createBuffer size={} heap={} flags={} -> {}", desc.size, uint32_t(desc.heapType),
                           uint32_t(desc.flags), buffer->id));
    return buffer;
}
std::unique_ptr<ruzid::RenderTexture> FakeRenderDevice::createTexture(const ruzid::RenderTextureDesc& desc) {
    auto texture = std::make_unique<FakeRenderTexture>(&log, nextId("texture"), desc);
    log.record(fmt::format("device.createTexture {}x{}x{} format={} flags={} -> {}", desc.width, desc.height,
                           desc.depth, uint32_t(desc.format), uint32_t(desc.flags), texture->id));
    return texture;
}
std::unique_ptr<ruzid::RenderAccelerationStructure>
FakeRenderDevice::createAccelerationStructure(const ruzid::RenderAccelerationStructureDesc&) {
    auto structure = std::make_unique<Named<ruzid::RenderAccelerationStructure>>(&log, nextId("structure"));
    log.record("device.createAccelerationStructure -> " + structure->id);
    return structure;
}
std::unique_ptr<ruzid::RenderPool> FakeRenderDevice::createPool(const ruzid::RenderPoolDesc&) {
    auto pool = std::make_unique<FakePool>(this, nextId("pool"));
    log.record("device.createPool -> " + pool->id);
    return pool;
}
std::unique_ptr<ruzid::RenderPipelineLayout>
FakeRenderDevice::createPipelineLayout(const ruzid::RenderPipelineLayoutDesc& desc) {
    // The layout makes its own copy of the ranges; the log shows just how many push constant
    // ranges and descriptor sets there were.
    auto layout = std::make_unique<FakeRenderPipelineLayout>(&log, nextId("layout"), desc);
    log.record(fmt::format("device.createPipelineLayout pushConstants={} sets={} -> {}", desc.pushConstantRangesCount,
                           desc.descriptorSetDescsCount, layout->id));
    return layout;
}
std::unique_ptr<ruzid::RenderCommandFence> FakeRenderDevice::createCommandFence() {
    auto fence = std::make_unique<FakeRenderCommandFence>(&log, nextId("fence"));
    log.record("device.createCommandFence -> " + fence->id);
    return fence;
}
std::unique_ptr<ruzid::RenderCommandSemaphore> FakeRenderDevice::createCommandSemaphore() {
    auto semaphore = std::make_unique<FakeRenderCommandSemaphore>(&log, nextId("semaphore"));
    log.record("device.createCommandSemaphore -> " + semaphore->id);
    return semaphore;
}
std::unique_ptr<ruzid::RenderFramebuffer>
FakeRenderDevice::createFramebuffer(const ruzid::RenderFramebufferDesc& desc) {
    uint32_t width = 0;
    uint32_t height = 0;
    // The framebuffer takes its size from the first colour attachment, or from the depth
    // attachment if there are no colours. With neither, or with a texture this fake did not make,
    // it is 0 by 0. Attachments of differing sizes are not compared.
    const ruzid::RenderTexture* first =
        desc.colorAttachmentsCount > 0 ? desc.colorAttachments[0] : desc.depthAttachment;
    if (auto* texture = dynamic_cast<const FakeRenderTexture*>(first)) {
        width = texture->desc.width;
        height = texture->desc.height;
    }
    auto framebuffer = std::make_unique<FakeFramebuffer>(&log, nextId("framebuffer"), width, height);
    log.record(fmt::format("device.createFramebuffer colors={} depth={} -> {}",
                           idList(desc.colorAttachments, desc.colorAttachmentsCount), idOf(desc.depthAttachment),
                           framebuffer->id));
    return framebuffer;
}
std::unique_ptr<ruzid::RenderQueryPool> FakeRenderDevice::createQueryPool(uint32_t queryCount) {
    auto pool = std::make_unique<FakeQueryPool>(&log, nextId("querypool"), queryCount);
    log.record(fmt::format("device.createQueryPool {} -> {}", queryCount, pool->id));
    return pool;
}
void FakeRenderDevice::setBottomLevelASBuildInfo(ruzid::RenderBottomLevelASBuildInfo&,
                                                 const ruzid::RenderBottomLevelASMesh*, uint32_t meshCount, bool,
                                                 bool) {
    // The build info is left as the caller passed it, so sizes read from it afterwards are
    // whatever the caller had put there. The same holds for the top level and the shader binding
    // table below.
    log.record(fmt::format("device.setBottomLevelASBuildInfo meshes={}", meshCount));
}
void FakeRenderDevice::setTopLevelASBuildInfo(ruzid::RenderTopLevelASBuildInfo&, const ruzid::RenderTopLevelASInstance*,
                                              uint32_t instanceCount, bool, bool) {
    log.record(fmt::format("device.setTopLevelASBuildInfo instances={}", instanceCount));
}
void FakeRenderDevice::setShaderBindingTableInfo(ruzid::RenderShaderBindingTableInfo&,
                                                 const ruzid::RenderShaderBindingGroups&,
                                                 const ruzid::RenderPipeline* pipeline, ruzid::RenderDescriptorSet**,
                                                 uint32_t) {
    log.record("device.setShaderBindingTableInfo " + idOf(pipeline));
}
// Returns a reference to the member, so a change made to it later shows through a reference taken
// earlier.
const ruzid::RenderDeviceCapabilities& FakeRenderDevice::getCapabilities() const { return capabilities; }
const ruzid::RenderDeviceDescription& FakeRenderDevice::getDescription() const { return description; }
ruzid::RenderSampleCounts FakeRenderDevice::getSampleCountsSupported(ruzid::RenderFormat format) const {
    // An entry for the format replaces the device-wide sampleCounts entirely; the two are not
    // combined. This lets a test give one format fewer sample counts than the rest.
    const auto found = formatSampleCounts.find(format);
    return found != formatSampleCounts.end() ? found->second : sampleCounts;
}
bool FakeRenderDevice::beginCapture() {
    log.record("device.beginCapture");
    // False tells the caller that no capture was started; endCapture answers the same way.
    return false;
}
bool FakeRenderDevice::endCapture() {
    log.record("device.endCapture");
    return false;
}

} // namespace test_support
