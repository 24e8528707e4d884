#pragma once

// Software stand-in for the Apple GPU and system interfaces the Metal render back end
// is written against: devices and their queries, host-memory buffers and textures,
// command queues whose command buffers run recorded work on a worker thread per queue
// in enqueue order, render, compute and blit encoders (draws and dispatches recorded;
// copies, clears, resolves and counter samples run on the CPU), fences, shared events,
// dispatch semaphores, shader libraries, pipeline states, a capture manager and a GPU
// registry with properties. It knows nothing of the render
// interface. Objects are shared through Ref (shared ownership stands in for retain and
// release); every object may be used from any thread unless its comment says
// otherwise.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace papple {

template <typename T> using Ref = std::shared_ptr<T>;

struct Error {
    std::string description;
};

// GPU families a device may answer for; unknown families are not supported.
enum class GpuFamily : uint32_t {
    Apple1 = 1001,
    Apple2 = 1002,
    Apple3 = 1003,
    Apple7 = 1007,
    Mac2 = 2002,
    Common1 = 3001,
    Metal3 = 5001,
};

enum class ArgumentBuffersTier : uint32_t { Tier1 = 0, Tier2 = 1 };

// Name of the timestamp counter within a counter set.
inline constexpr const char* CommonCounterTimestamp = "timestamp";

struct CounterSet {
    std::string name;
    std::vector<std::string> counters;
};

// What a stand-in device reports. Location values are those of the device-location
// enumeration the back end maps (0 built in, 1 slot, 2 external).
struct DeviceDesc {
    std::string name = "Software GPU";
    uint32_t location = 0;
    uint64_t registryID = 0;
    std::vector<GpuFamily> families = {GpuFamily::Common1, GpuFamily::Mac2};
    ArgumentBuffersTier argumentBuffersTier = ArgumentBuffersTier::Tier2;
    uint64_t recommendedMaxWorkingSetSize = 1ull << 30;
    uint32_t supportedSampleCounts = 1 | 2 | 4 | 8; // bit n: count n supported
    bool programmableSamplePositions = true;
    std::vector<CounterSet> counterSets = {{"timestamp", {CommonCounterTimestamp}}};
    // Bit p: counter sampling at point p (CounterSamplingPoint) is supported. A device
    // that does not answer the question supports none.
    uint32_t counterSamplingPoints = 1u << 0;
    bool answersCounterSampling = true;
    uint32_t linearTextureAlignment = 0; // 0: the device does not say
    // Answers for single pixel formats, which take precedence over the one above.
    std::map<uint32_t, uint32_t> linearTextureAlignmentByPixelFormat;
};

class Texture;
struct TextureDescriptor;

// Storage modes as they sit in resource options (bits 4-7).
enum class StorageMode : uint32_t { Shared = 0, Managed = 1, Private = 2 };

// Host memory whatever the storage mode, so private resources can be checked too.
class Buffer : public std::enable_shared_from_this<Buffer> {
public:
    Buffer(uint64_t length, uint32_t options, uint64_t gpuAddress);
    uint64_t length() const { return storage.size(); }
    void* contents() { return storage.data(); }
    uint32_t resourceOptions() const { return options; }
    StorageMode storageMode() const { return static_cast<StorageMode>((options >> 4) & 0xF); }
    uint64_t gpuAddress() const { return address; }
    void didModifyRange(uint64_t begin, uint64_t end);
    // Ranges marked modified, in call order (for checks).
    std::vector<std::pair<uint64_t, uint64_t>> modifiedRanges;
    // A texture over this buffer's memory.
    Ref<Texture> newTexture(const TextureDescriptor& desc, uint64_t offset, uint64_t bytesPerRow);
    std::string label;

private:
    std::vector<uint8_t> storage;
    uint32_t options = 0;
    uint64_t address = 0;
};

// Texture types and usages use the numbers of the enumerations the back end maps.
inline constexpr uint32_t TextureTypeTextureBuffer = 9;

struct TextureDescriptor {
    uint32_t textureType = 2; // two-dimensional
    uint32_t pixelFormat = 0;
    uint32_t width = 1, height = 1, depth = 1;
    uint32_t mipmapLevelCount = 1, arrayLength = 1, sampleCount = 1;
    StorageMode storageMode = StorageMode::Private;
    uint32_t resourceOptions = 0;
    uint32_t usage = 1; // shader read

    static TextureDescriptor textureBuffer(uint32_t pixelFormat, uint32_t width, uint32_t resourceOptions,
                                           uint32_t usage);
};

// A texture, a view of one (parent set) or a texture over a buffer (buffer set).
class Texture : public std::enable_shared_from_this<Texture> {
public:
    explicit Texture(const TextureDescriptor& descriptor) : desc(descriptor) {}
    Ref<Texture> newTextureView(uint32_t pixelFormat, uint32_t textureType, uint32_t levelStart, uint32_t levelCount,
                                uint32_t sliceStart, uint32_t sliceCount, const uint8_t swizzle[4]);
    TextureDescriptor desc;
    std::string label;
    Ref<Texture> parent;
    uint32_t levelStart = 0, levelCount = 0, sliceStart = 0, sliceCount = 0;
    uint8_t swizzle[4] = {2, 3, 4, 5}; // red, green, blue, alpha
    Ref<Buffer> buffer;
    uint64_t bufferOffset = 0, bufferBytesPerRow = 0;
    uint64_t gpuResourceID() const { return reinterpret_cast<uintptr_t>(this); }

    // Texels live in host memory for the uncompressed formats (pixelFormatBytes not 0):
    // every level, then every slice, then every sample, rows tightly packed. Views and
    // textures over buffers reach their parent's or buffer's memory. Null when the
    // texel is outside the texture or the format keeps no texels. Work on the queue's
    // worker writes texels; read them once the command buffer has completed.
    uint8_t* texel(uint32_t x, uint32_t y, uint32_t z = 0, uint32_t level = 0, uint32_t slice = 0, uint32_t sample = 0);
    void allocateTexels();
    uint32_t width(uint32_t level = 0) const;
    uint32_t height(uint32_t level = 0) const;
    uint32_t depth(uint32_t level = 0) const;

private:
    uint32_t slicesPerLevel() const;
    std::vector<uint8_t> storage;
};

// Bytes per texel of a pixel format whose texels the stand-in keeps; 0 for the
// block-compressed and unknown formats. A depth-and-stencil texel holds the depth as a
// float in bytes 0-3 and the stencil value in byte 4.
uint32_t pixelFormatBytes(uint32_t pixelFormat);
// Converts between a texel and four float channels (depth in the first; integer formats
// as their values). Unknown formats leave the texel or channels as they are.
void encodePixel(uint32_t pixelFormat, const float channels[4], uint8_t* texel);
void decodePixel(uint32_t pixelFormat, const uint8_t* texel, float channels[4]);
inline constexpr uint32_t PixelFormatDepth32FloatStencil8 = 260;

struct SamplerDescriptor {
    bool supportArgumentBuffers = false;
    uint32_t minFilter = 0, magFilter = 0, mipFilter = 0;
    uint32_t sAddressMode = 0, tAddressMode = 0, rAddressMode = 0;
    uint32_t maxAnisotropy = 1;
    uint32_t compareFunction = 0;
    float lodMinClamp = 0.0f, lodMaxClamp = 0.0f;
    uint32_t borderColor = 0;
};

class SamplerState {
public:
    explicit SamplerState(const SamplerDescriptor& descriptor) : desc(descriptor) {}
    const SamplerDescriptor desc;
    uint64_t gpuResourceID() const { return reinterpret_cast<uintptr_t>(this); }
};

// Argument data types use the numbers of the enumeration the back end maps.
struct ArgumentDescriptor {
    uint32_t dataType = 0;
    uint32_t index = 0;
    uint32_t arrayLength = 0;
    uint32_t textureType = 2;
};

// Writes arguments into a buffer the way a tier-1 device does: through set calls
// (recorded here as id to object) rather than by address.
class ArgumentEncoder {
public:
    explicit ArgumentEncoder(std::vector<ArgumentDescriptor> arguments);
    // 8 bytes per argument id, up to the highest id of any argument (arrays count
    // their whole length).
    uint64_t encodedLength() const;
    void setArgumentBuffer(const Ref<Buffer>& buffer, uint64_t offset);
    void setBuffer(const Ref<Buffer>& buffer, uint64_t offset, uint32_t index);
    void setTexture(const Ref<Texture>& texture, uint32_t index);
    void setSamplerState(const Ref<SamplerState>& sampler, uint32_t index);
    const std::vector<ArgumentDescriptor> arguments;
    Ref<Buffer> argumentBuffer;
    uint64_t argumentBufferOffset = 0;
    std::vector<std::pair<uint32_t, const void*>> writes; // id, object
};

enum class FunctionType : uint32_t { Vertex = 1, Fragment = 2, Kernel = 3 };

// A function-constant value; type uses the data-type numbers (33 unsigned int).
struct FunctionConstant {
    uint32_t index = 0;
    uint32_t type = 0;
    uint32_t value = 0;
};

class Function {
public:
    Function(std::string functionName, FunctionType functionType) : name(std::move(functionName)), type(functionType) {}
    const std::string name;
    const FunctionType type;
    std::vector<FunctionConstant> constants;
    std::string label;
};

// Entry points found in shading-language source: an identifier after "vertex",
// "fragment" or "kernel" and a return type.
class Library {
public:
    Ref<Function> newFunction(const std::string& name) const;
    // A new function object with the constants applied; null with error set when the
    // library has no function of that name.
    Ref<Function> newFunction(const std::string& name, const std::vector<FunctionConstant>& constants,
                              Error* error) const;
    std::vector<Ref<Function>> functions;
    std::string label;
};

constexpr uint32_t MaxColorAttachments = 8;

struct ColorAttachmentDescriptor {
    uint32_t pixelFormat = 0;
    bool blendingEnabled = false;
    uint32_t sourceRGBBlendFactor = 1, destinationRGBBlendFactor = 0; // one, zero
    uint32_t sourceAlphaBlendFactor = 1, destinationAlphaBlendFactor = 0;
    uint32_t rgbBlendOperation = 0, alphaBlendOperation = 0; // add
    uint32_t writeMask = 0xF;
};

struct VertexBufferLayout {
    uint32_t stride = 0;
    uint32_t stepFunction = 1; // per vertex
    uint32_t stepRate = 1;
};

struct VertexAttribute {
    uint32_t format = 0;
    uint32_t offset = 0;
    uint32_t bufferIndex = 0;
};

// Layouts and attributes by number; absent entries are unused.
struct VertexDescriptor {
    std::vector<std::pair<uint32_t, VertexBufferLayout>> layouts;
    std::vector<std::pair<uint32_t, VertexAttribute>> attributes;
};

struct RenderPipelineDescriptor {
    Ref<Function> vertexFunction;
    Ref<Function> fragmentFunction;
    ColorAttachmentDescriptor colorAttachments[MaxColorAttachments] = {};
    uint32_t depthPixelFormat = 0;
    uint32_t stencilPixelFormat = 0;
    uint32_t sampleCount = 1;
    uint32_t inputPrimitiveTopology = 0;
    bool alphaToCoverageEnabled = false;
    VertexDescriptor vertexDescriptor;
    std::string label;
};

class RenderPipelineState {
public:
    explicit RenderPipelineState(const RenderPipelineDescriptor& descriptor) : desc(descriptor) {}
    const RenderPipelineDescriptor desc;
};

class ComputePipelineState {
public:
    explicit ComputePipelineState(Ref<Function> kernel) : function(std::move(kernel)) {}
    const Ref<Function> function;
    uint32_t threadExecutionWidth() const { return 32; }
    uint32_t maxTotalThreadsPerThreadgroup() const { return 1024; }
};

struct StencilDescriptor {
    uint32_t stencilFailureOperation = 0, depthFailureOperation = 0, depthStencilPassOperation = 0; // keep
    uint32_t stencilCompareFunction = 7;                                                            // always
    uint32_t readMask = 0xFFFFFFFFu, writeMask = 0xFFFFFFFFu;
};

struct DepthStencilDescriptor {
    uint32_t depthCompareFunction = 7; // always
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;       // front and back below apply
    uint32_t stencilPassOperation = 0; // keep; both faces, for simple states
    StencilDescriptor frontFaceStencil, backFaceStencil;
};

class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDescriptor& descriptor) : desc(descriptor) {}
    const DepthStencilDescriptor desc;
};

// A shared event: its value only grows; waiters block until it reaches theirs.
class Event {
public:
    uint64_t signaledValue() const;
    void signal(uint64_t value);
    void waitUntilSignaled(uint64_t value);

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    uint64_t value = 0;
};

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long initialCount) : count(initialCount) {}
    void signal();
    void wait(); // no time-out

private:
    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
};

class CommandQueue;
class CommandBuffer;

struct Origin {
    uint32_t x = 0, y = 0, z = 0;
};
struct Size {
    uint32_t width = 0, height = 0, depth = 0;
};

// Counter sampling points, as the device is asked about them.
enum class CounterSamplingPoint : uint32_t {
    AtStageBoundary = 0,
    AtDrawBoundary = 1,
    AtDispatchBoundary = 2,
    AtTileDispatchBoundary = 3,
    AtBlitBoundary = 4
};
inline constexpr uint32_t CounterDontSample = 0xFFFFFFFFu;

struct CounterSampleBufferDescriptor {
    const CounterSet* counterSet = nullptr;
    StorageMode storageMode = StorageMode::Shared;
    uint32_t sampleCount = 0;
    std::string label;
};

// Timestamps written by the GPU: nanoseconds of a monotonic host clock, taken when the
// sampling work runs on the queue.
class CounterSampleBuffer {
public:
    explicit CounterSampleBuffer(uint32_t count) : samples(count, 0) {}
    uint32_t sampleCount() const { return static_cast<uint32_t>(samples.size()); }
    // The samples of [location, location + length) as 8 bytes each; empty when the range
    // is outside the buffer.
    std::vector<uint8_t> resolveCounterRange(uint32_t location, uint32_t length) const;
    void write(uint32_t index); // ignored outside the buffer

private:
    mutable std::mutex mutex;
    std::vector<uint64_t> samples;
};

// Ray tracing: the stand-in offers none and makes no such objects; the types are named
// so that records of the back end can hold their (null) handles.
class AccelerationStructure;
class PrimitiveAccelerationStructureDescriptor;
class InstanceAccelerationStructureDescriptor;

// Orders encoders on one queue. The stand-in runs a queue's work in order, so fences
// are recorded for checks and cost nothing when the buffer runs.
class Fence {
public:
    std::string label;
};

enum class LoadAction : uint32_t { DontCare = 0, Load = 1, Clear = 2 };
enum class StoreAction : uint32_t { DontCare = 0, Store = 1, MultisampleResolve = 2 };

struct RenderPassAttachmentDescriptor {
    Ref<Texture> texture;
    Ref<Texture> resolveTexture;
    uint32_t level = 0, slice = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::DontCare;
};
struct RenderPassColorAttachmentDescriptor : RenderPassAttachmentDescriptor {
    double clearColor[4] = {0.0, 0.0, 0.0, 1.0};
};
struct RenderPassDepthAttachmentDescriptor : RenderPassAttachmentDescriptor {
    double clearDepth = 1.0;
};
struct RenderPassStencilAttachmentDescriptor : RenderPassAttachmentDescriptor {
    uint32_t clearStencil = 0;
};
struct SamplePosition {
    float x = 0.5f, y = 0.5f;
};

// Load actions run on the CPU when the render encoder is made; resolve store actions
// average every sample into the resolve texture when it ends.
struct RenderPassDescriptor {
    RenderPassColorAttachmentDescriptor colorAttachments[MaxColorAttachments];
    RenderPassDepthAttachmentDescriptor depthAttachment;
    RenderPassStencilAttachmentDescriptor stencilAttachment;
    std::vector<SamplePosition> samplePositions;
    void setSamplePositions(const SamplePosition* positions, size_t count) {
        samplePositions.assign(positions, positions + count);
    }
};

struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 0;
    bool operator==(const Viewport&) const = default;
};
struct ScissorRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorRect&) const = default;
};

// Stages a render encoder waits before or updates after (bits).
enum RenderStages : uint32_t { RenderStageVertex = 1, RenderStageFragment = 2 };
enum ResourceUsage : uint32_t { ResourceUsageRead = 1, ResourceUsageWrite = 2 };

// What every encoder can do. Calls append one line each to the command buffer's log
// ("wait fence Copy Fence 0", "use resource 1"...). The recording thread owns it.
class CommandEncoder {
public:
    explicit CommandEncoder(CommandBuffer* buffer) : commandBuffer(buffer) {}
    virtual ~CommandEncoder() = default;
    void waitForFence(const Ref<Fence>& fence);
    void updateFence(const Ref<Fence>& fence);
    void useResource(const void* resource, uint32_t usage);
    // Writes a timestamp into the sample buffer when the work before it has run.
    void sampleCountersInBuffer(const Ref<CounterSampleBuffer>& buffer, uint32_t index, bool barrier);
    void pushDebugGroup(const std::string& name);
    void popDebugGroup();
    virtual void endEncoding();
    bool isEnded() const { return ended; }
    std::string label;
    std::vector<std::pair<const void*, uint32_t>> usedResources; // resource, usage

protected:
    void record(const std::string& line);
    CommandBuffer* commandBuffer = nullptr;
    bool ended = false;
};

// Blit work on a command buffer. Copies are recorded (for checks) and run on the CPU
// when the buffer runs; texture copies move texels only for formats whose texels are
// kept. One encoder is open on a command buffer at a time; the recording thread owns it.
class BlitCommandEncoder final : public CommandEncoder {
public:
    explicit BlitCommandEncoder(CommandBuffer* buffer) : CommandEncoder(buffer) {}
    void copyFromBuffer(const Ref<Buffer>& source, uint64_t sourceOffset, const Ref<Buffer>& destination,
                        uint64_t destinationOffset, uint64_t size);
    struct BufferToTextureCopy {
        Ref<Buffer> source;
        uint64_t sourceOffset = 0, sourceBytesPerRow = 0, sourceBytesPerImage = 0;
        Size sourceSize;
        Ref<Texture> destination;
        uint32_t destinationSlice = 0, destinationLevel = 0;
        Origin destinationOrigin;
    };
    void copyFromBufferToTexture(const BufferToTextureCopy& copy);
    struct TextureCopy {
        Ref<Texture> source;
        uint32_t sourceSlice = 0, sourceLevel = 0;
        Origin sourceOrigin;
        Size sourceSize;
        Ref<Texture> destination;
        uint32_t destinationSlice = 0, destinationLevel = 0;
        Origin destinationOrigin;
        bool wholeTexture = false;
    };
    void copyFromTexture(const TextureCopy& copy);
    void fillBuffer(const Ref<Buffer>& buffer, uint64_t begin, uint64_t end, uint8_t value);
    void endEncoding() override;
    // Sample indices written when the pass starts and ends (from its pass descriptor).
    Ref<CounterSampleBuffer> passSampleBuffer;
    uint32_t endOfEncoderSampleIndex = CounterDontSample;
};

enum class TriangleFillMode : uint32_t { Fill = 0, Lines = 1 };

// Render work: state and draws are recorded and checked (index ranges, a pipeline set),
// not rasterised, except draws of the rectangle-fill fragment functions
// ("clearColorFrag", "clearDepthFrag"), which fill the axis-aligned rectangles their
// vertex bytes describe with the colour or depth of their fragment bytes.
class RenderCommandEncoder final : public CommandEncoder {
public:
    RenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor& pass);
    void setRenderPipelineState(const Ref<RenderPipelineState>& state);
    void setDepthStencilState(const Ref<DepthStencilState>& state);
    void setStencilReferenceValue(uint32_t value);
    void setCullMode(uint64_t mode);
    void setFrontFacingWinding(uint64_t winding);
    void setDepthClipMode(uint64_t mode); // 0 clip, 1 clamp
    void setTriangleFillMode(TriangleFillMode mode);
    void setDepthBias(float depthBias, float slopeScale, float clamp);
    void setViewports(const Viewport* viewports, size_t count);
    void setScissorRects(const ScissorRect* rects, size_t count);
    void setVertexBuffer(const Ref<Buffer>& buffer, uint64_t offset, uint32_t index);
    void setFragmentBuffer(const Ref<Buffer>& buffer, uint64_t offset, uint32_t index);
    void setVertexBytes(const void* bytes, size_t length, uint32_t index);
    void setFragmentBytes(const void* bytes, size_t length, uint32_t index);
    void waitForFence(const Ref<Fence>& fence, uint32_t beforeStages);
    void updateFence(const Ref<Fence>& fence, uint32_t afterStages);
    void useResource(const void* resource, uint32_t usage, uint32_t stages);
    void drawPrimitives(uint32_t primitiveType, uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount,
                        uint32_t baseInstance);
    void drawIndexedPrimitives(uint32_t primitiveType, uint32_t indexCount, uint32_t indexType,
                               const Ref<Buffer>& indexBuffer, uint64_t indexBufferOffset, uint32_t instanceCount,
                               int32_t baseVertex, uint32_t baseInstance);
    void endEncoding() override;

    const RenderPassDescriptor pass;
    Ref<RenderPipelineState> pipeline;
    Ref<DepthStencilState> depthStencil;
    uint32_t stencilReference = 0;
    std::vector<Viewport> viewports;
    std::vector<ScissorRect> scissors;
    std::vector<uint8_t> vertexBytes[32], fragmentBytes[32];
    uint32_t draws = 0;

private:
    void fillRectangles(uint32_t vertexCount);
};

enum class DispatchType : uint32_t { Serial = 0, Concurrent = 1 };

// Compute work: dispatches are recorded and checked. A dispatch of the multisample
// resolve kernel ("msaaResolve": parameters at buffer 0 as six uint32 - destination x
// and y, source x and y, width, height - source at texture 0, destination at texture 1)
// runs on the CPU, averaging every sample of each source texel.
class ComputeCommandEncoder final : public CommandEncoder {
public:
    ComputeCommandEncoder(CommandBuffer* buffer, DispatchType type) : CommandEncoder(buffer), dispatchType(type) {}
    void setComputePipelineState(const Ref<ComputePipelineState>& state);
    void setBuffer(const Ref<Buffer>& buffer, uint64_t offset, uint32_t index);
    void setBytes(const void* bytes, size_t length, uint32_t index);
    void setTexture(const Ref<Texture>& texture, uint32_t index);
    void dispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup);
    const DispatchType dispatchType;
    Ref<ComputePipelineState> pipeline;
    std::vector<uint8_t> bytes[32];
    Ref<Texture> textures[32];
};

// Describes a blit pass; the back end makes one at start-up for its command lists.
// Sample-buffer attachments write timestamps when the pass starts and ends.
struct BlitPassDescriptor {
    const CounterSet* sampleCounterSet = nullptr;
    struct SampleBufferAttachment {
        Ref<CounterSampleBuffer> sampleBuffer;
        uint32_t startOfEncoderSampleIndex = CounterDontSample;
        uint32_t endOfEncoderSampleIndex = CounterDontSample;
    };
    SampleBufferAttachment sampleBufferAttachments[4];
};

enum class CommandBufferStatus : uint32_t { NotEnqueued = 0, Enqueued = 1, Committed = 2, Completed = 4 };

// Recorded work runs on the queue's worker once the buffer is committed and every
// buffer enqueued before it has completed. Recording (addWork, encode*) and commit
// belong to one thread at a time.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    CommandBuffer(CommandQueue* queue, bool retainedReferences) : owner(queue), retains(retainedReferences) {}
    void enqueue();
    void commit(); // enqueues first when not enqueued yet
    void addCompletedHandler(std::function<void(CommandBuffer*)> handler);
    // Runs when the buffer starts on the queue, before its work.
    void addScheduledHandler(std::function<void(CommandBuffer*)> handler);
    void encodeWait(const Ref<Event>& event, uint64_t value);
    void encodeSignal(const Ref<Event>& event, uint64_t value);
    void addWork(std::function<void()> work);
    void waitUntilCompleted();
    CommandBufferStatus status() const;
    bool retainedReferences() const { return retains; }
    CommandQueue* commandQueue() const { return owner; }
    size_t workCount() const { return work.size(); }
    Ref<BlitCommandEncoder> blitCommandEncoder();
    Ref<BlitCommandEncoder> blitCommandEncoder(const BlitPassDescriptor& pass);
    Ref<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& pass);
    Ref<ComputeCommandEncoder> computeCommandEncoder(DispatchType type);
    // Every encoder made on this buffer, in order, for checks.
    std::vector<Ref<CommandEncoder>> encoders;
    // What encoders recorded, one line each ("copy buffer 64", "push CopyBuffer"...), for checks.
    std::vector<std::string> log;
    std::vector<BlitCommandEncoder::BufferToTextureCopy> bufferToTextureCopies;
    std::vector<BlitCommandEncoder::TextureCopy> textureCopies;
    int encodersOpen = 0;
    std::string label;

private:
    friend class CommandQueue;
    CommandQueue* owner = nullptr;
    bool retains = true;
    std::vector<std::function<void()>> work;
    std::vector<std::function<void(CommandBuffer*)>> completedHandlers;
    std::vector<std::function<void(CommandBuffer*)>> scheduledHandlers;
    mutable std::mutex mutex;
    std::condition_variable completed;
    CommandBufferStatus state = CommandBufferStatus::NotEnqueued;
    bool isCommitted = false; // guarded by the queue's mutex
};

class Device;

class CommandQueue {
public:
    explicit CommandQueue(Device* device);
    ~CommandQueue(); // waits for committed work; drops buffers never committed
    Ref<CommandBuffer> commandBuffer();
    Ref<CommandBuffer> commandBufferWithUnretainedReferences();
    Device* device() const { return owner; }
    // Every buffer this queue has finished, in completion order (labels), for checks.
    std::vector<std::string> completedLabels() const;

private:
    friend class CommandBuffer;
    void enqueue(const Ref<CommandBuffer>& buffer);
    void committed();
    void run();
    Device* owner = nullptr;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Ref<CommandBuffer>> pending;
    std::vector<std::string> finished;
    bool stopping = false;
    std::thread worker;
};

class Device {
public:
    explicit Device(const DeviceDesc& desc);
    const std::string& name() const { return description.name; }
    uint32_t location() const { return description.location; }
    uint64_t registryID() const { return description.registryID; }
    uint64_t recommendedMaxWorkingSetSize() const { return description.recommendedMaxWorkingSetSize; }
    bool supportsFamily(GpuFamily family) const;
    bool supportsTextureSampleCount(uint32_t count) const;
    bool programmableSamplePositionsSupported() const { return description.programmableSamplePositions; }
    ArgumentBuffersTier argumentBuffersSupport() const { return description.argumentBuffersTier; }
    const std::vector<CounterSet>& counterSets() const { return description.counterSets; }
    bool respondsToSupportsCounterSampling() const { return description.answersCounterSampling; }
    bool supportsCounterSampling(CounterSamplingPoint point) const;
    // Null with error set without a counter set or samples.
    Ref<CounterSampleBuffer> newCounterSampleBuffer(const CounterSampleBufferDescriptor& desc, Error* error);
    Ref<Fence> newFence();

    Ref<CommandQueue> newCommandQueue();
    Ref<Buffer> newBuffer(uint64_t length, uint32_t options);
    Ref<Event> newEvent();
    Ref<Texture> newTexture(const TextureDescriptor& desc);
    Ref<SamplerState> newSamplerState(const SamplerDescriptor& desc);
    Ref<ArgumentEncoder> newArgumentEncoder(const std::vector<ArgumentDescriptor>& arguments);
    uint32_t minimumLinearTextureAlignmentForPixelFormat(uint32_t pixelFormat) const;
    // Null with error set when the source declares no entry point.
    Ref<Library> newLibraryWithSource(const std::string& source, Error* error);
    // The stand-in's library format is the source text itself.
    Ref<Library> newLibraryWithData(const void* data, size_t size, Error* error);
    // Null with error set when the descriptor has no vertex function.
    Ref<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& desc, Error* error);
    Ref<ComputePipelineState> newComputePipelineState(const Ref<Function>& function, Error* error);
    Ref<DepthStencilState> newDepthStencilState(const DepthStencilDescriptor& desc);

    // How many render pipeline states this device has made.
    uint32_t renderPipelineStatesCreated() const { return renderStates.load(); }

private:
    DeviceDesc description;
    std::atomic<uint32_t> renderStates{0};
    std::atomic<uint64_t> nextAddress{0x100000000ull};
};

// A window of the platform's window layer: its content size and its display's refresh
// rate, both safe to read from any thread.
class Window {
public:
    Window(int32_t width, int32_t height, uint32_t refreshRate);
    void setSize(int32_t width, int32_t height);
    int32_t width() const { return w.load(); }
    int32_t height() const { return h.load(); }
    uint32_t refreshRate() const { return rate.load(); }

private:
    std::atomic<int32_t> w{0}, h{0};
    std::atomic<uint32_t> rate{0};
};

class MetalLayer;

// One image of a layer; free again once presented (or dropped unpresented).
class Drawable {
public:
    Drawable(MetalLayer* layer, Ref<Texture> texture) : owner(layer), image(std::move(texture)) {}
    ~Drawable();
    const Ref<Texture>& texture() const { return image; }
    void present();
    bool presented() const { return wasPresented.load(); }

private:
    MetalLayer* owner = nullptr;
    Ref<Texture> image;
    std::atomic<bool> wasPresented{false};
};

// Hands out drawables of its drawable size; at most maximumDrawableCount are out at once.
// Any thread.
class MetalLayer {
public:
    Device* device() const;
    void setDevice(Device* device);
    uint32_t pixelFormat() const;
    void setPixelFormat(uint32_t format);
    Size drawableSize() const;
    void setDrawableSize(Size size);
    bool displaySyncEnabled() const { return displaySync.load(); }
    void setDisplaySyncEnabled(bool enabled) { displaySync.store(enabled); }
    // Null when every drawable is out (the platform would block; the stand-in does not).
    Ref<Drawable> nextDrawable();
    uint32_t maximumDrawableCount = 3;
    int drawablesOut() const;
    uint32_t presentCount() const { return presents.load(); }

private:
    friend class Drawable;
    mutable std::mutex mutex;
    Device* layerDevice = nullptr;
    uint32_t format = 0;
    Size size{0, 0, 1};
    int out = 0;
    std::atomic<bool> displaySync{true};
    std::atomic<uint32_t> presents{0};
};

// The device list. By default one software device; tests may replace it.
std::vector<Ref<Device>> copyAllDevices();
Ref<Device> createSystemDefaultDevice(); // null when the list is empty
void setDevices(const std::vector<DeviceDesc>& devices, size_t defaultIndex);
void resetDevices();

// Major version of the operating system the back end believes it runs on.
int operatingSystemMajorVersion();
void setOperatingSystemMajorVersion(int major);

// Scope for temporary objects; counts how many are open, for checks.
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
    static int openCount();
};

class CaptureManager {
public:
    static CaptureManager& shared();
    bool startCapture(const Device* device);
    void stopCapture();
    const Device* capturedDevice() const;

private:
    mutable std::mutex mutex;
    const Device* device = nullptr;
};

// GPU registry: entries with an id, a parent and data properties. Lookups hand out
// references that the caller releases.
struct RegistryEntry;
uint64_t addRegistryEntry(uint64_t parentID, const std::string& propertyName, const std::vector<uint8_t>& value);
void clearRegistry();
RegistryEntry* registryEntryForID(uint64_t id);      // referenced; null when absent
RegistryEntry* registryParent(RegistryEntry* entry); // referenced; null at the root
// Searches the entry, then its parents; null when no entry has the property.
const std::vector<uint8_t>* registrySearchProperty(RegistryEntry* entry, const std::string& name);
void registryRelease(RegistryEntry* entry);
int registryOutstandingReferences();

} // namespace papple
