// The Metal interface and device: device choice, capabilities, the clear and resolve
// objects shared by command lists, and the clear-pipeline cache.

#include <cstdio>
#include <cstring>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

namespace {

// Clears draw one instance per rectangle: the instance index picks the rectangle's
// colour or depth.
const char* const ClearShaderSource = R"(
#include <metal_stdlib>
using namespace metal;

struct ClearVertexOut {
    float4 position [[position]];
    uint rectIndex [[flat]];
};

vertex ClearVertexOut clearVert(uint vid [[vertex_id]], uint iid [[instance_id]],
                                constant float2 *positions [[buffer(0)]]) {
    ClearVertexOut out;
    out.position = float4(positions[vid], 0.0, 1.0);
    out.rectIndex = iid;
    return out;
}

fragment float4 clearColorFrag(ClearVertexOut in [[stage_in]], constant float4 *colors [[buffer(0)]]) {
    return colors[in.rectIndex];
}

struct ClearDepthOut {
    float depth [[depth(any)]];
};

fragment ClearDepthOut clearDepthFrag(ClearVertexOut in [[stage_in]], constant float *depths [[buffer(0)]]) {
    ClearDepthOut out;
    out.depth = depths[in.rectIndex];
    return out;
}
)";

// Resolves by averaging: samples of 1, 1, 0 and 0 give 0.5. Threads beyond resolveSize return
// early, so a dispatch larger than the region writes nothing outside it. Offsets are added per
// thread, so with dstOffset (10, 20) thread (3, 4) writes pixel (13, 24). The CPU side must supply
// ResolveParams as three pairs of 32-bit integers in this order.
const char* const ResolveShaderSource = R"(
#include <metal_stdlib>
using namespace metal;

struct ResolveParams {
    uint2 dstOffset;
    uint2 srcOffset;
    uint2 resolveSize;
};

kernel void msaaResolve(texture2d_ms<float> source [[texture(0)]],
                        texture2d<float, access::write> destination [[texture(1)]],
                        constant ResolveParams &params [[buffer(0)]],
                        uint2 gid [[thread_position_in_grid]]) {
    if (gid.x >= params.resolveSize.x || gid.y >= params.resolveSize.y) {
        return;
    }
    uint2 srcPos = params.srcOffset + gid;
    float4 sum = float4(0.0);
    uint samples = source.get_num_samples();
    for (uint s = 0; s < samples; s++) {
        sum += source.read(srcPos, s);
    }
    destination.write(sum / float(samples), params.dstOffset + gid);
}
)";

// Metal's own pixel format numbers can exceed 127 (Depth32Float is 252), which is too wide for a
// 7-bit colour field, so the key uses the mapped render format instead.
uint64_t formatBits(uint32_t pixelFormat) {
    return static_cast<uint64_t>(mapRenderFormat(static_cast<mtl::PixelFormat>(pixelFormat)));
}

} // namespace

// Packs the state that tells clear pipelines apart into 64 bits: bit 0 for depth, bit 1 for
// stencil, bits 2 to 5 for the sample count, bits 6 to 54 for colour formats and bits 55 to 63 for
// the depth format. A depth clear with 4 samples puts 1 + (4 << 2) = 17 in the low six bits.
uint64_t createClearPipelineKey(const papple::RenderPipelineDescriptor& descriptor, bool clearDepth,
                                bool clearStencil) {
    uint64_t key = 0;
    key |= clearDepth ? 1u : 0u;
    key |= (clearStencil ? 1u : 0u) << 1;
    key |= uint64_t(descriptor.sampleCount & 0xF) << 2;
    for (uint32_t i = 0; i < 7; i++) {
        // Each colour format takes 7 bits, so attachment 2 starts at bit 20 and attachment 6 ends
        // at bit 54, just below the depth format.
        key |= (formatBits(descriptor.colorAttachments[i].pixelFormat) & 0x7F) << (6 + 7 * i);
    }
    key |= (formatBits(descriptor.depthPixelFormat) & 0x1FF) << 55;
    return key;
}

// Looks up the vendor id on the parent of the GPU's registry entry. A missing entry, parent or
// property, or one shorter than four bytes, gives UNKNOWN.
RenderDeviceVendor getRenderDeviceVendor(uint64_t registryID) {
    papple::RegistryEntry* service = papple::registryEntryForID(registryID);
    if (service == nullptr) {
        return RenderDeviceVendor::UNKNOWN;
    }
    RenderDeviceVendor vendor = RenderDeviceVendor::UNKNOWN;
    papple::RegistryEntry* parent = papple::registryParent(service);
    if (parent != nullptr) {
        const std::vector<uint8_t>* data = papple::registrySearchProperty(parent, "vendor-id");
        if (data != nullptr && data->size() >= 4) {
            // The property holds the id with its lowest byte first, so bytes 34 12 00 00 read as
            // 0x1234. The cast is unchecked, and an id that the enum doesn't list comes through as
            // a value without a name.
            const uint32_t id = uint32_t((*data)[0]) | uint32_t((*data)[1]) << 8 | uint32_t((*data)[2]) << 16 |
                                uint32_t((*data)[3]) << 24;
            vendor = static_cast<RenderDeviceVendor>(id);
        }
        // The property data is only borrowed, so it is read before the parent is released.
        papple::registryRelease(parent);
    }
    papple::registryRelease(service);
    return vendor;
}

// Interface.

std::unique_ptr<RenderInterface> CreateMetalInterface() { return std::make_unique<MetalInterface>(); }

// The names are collected once, so the list does not follow GPUs added or removed later. They are
// the strings that the device constructor compares with the preferred name.
MetalInterface::MetalInterface() {
    capabilities.shaderFormat = RenderShaderFormat::METAL;
    for (const papple::Ref<papple::Device>& device : papple::copyAllDevices()) {
        deviceNames.push_back(device->name());
    }
}

std::unique_ptr<RenderDevice> MetalInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<MetalDevice>(this, preferredDeviceName);
    // The constructor has no return value to report failure with, so it leaves mtl null when no
    // device exists. The half-built object is then destroyed here, which release() copes with.
    if (device->mtl == nullptr) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string>& MetalInterface::getDeviceNames() const { return deviceNames; }

const RenderInterfaceCapabilities& MetalInterface::getCapabilities() const { return capabilities; }

// Device.

MetalDevice::MetalDevice(MetalInterface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    // The name must match exactly, and the first of several devices with the same name wins. A
    // name that matches none falls through to the system default device.
    for (const papple::Ref<papple::Device>& candidate : papple::copyAllDevices()) {
        if (candidate->name() == preferredDeviceName) {
            mtl = candidate;
            break;
        }
    }
    if (mtl == nullptr) {
        mtl = papple::createSystemDefaultDevice();
    }
    // Everything below calls into mtl, so construction stops here and createDevice turns the null
    // into a null result.
    if (mtl == nullptr) {
        return;
    }

    description.name = mtl->name();
    description.type = mapDeviceType(static_cast<mtl::DeviceLocation>(mtl->location()));
    // Devices in an Apple GPU family are identified directly, and only the others need the
    // registry lookup.
    description.vendor = mtl->supportsFamily(papple::GpuFamily::Apple1) ? RenderDeviceVendor::APPLE
                                                                        : getRenderDeviceVendor(mtl->registryID());
    description.driverVersion = 1;
    description.dedicatedVideoMemory = mtl->recommendedMaxWorkingSetSize();

    // From here on the helpers depend on mtl being set, and they fill members that command lists
    // share.
    timestampCounterSet = findTimestampCounterSet();
    createClearShaderLibrary();
    createResolvePipelineState();
    sharedBlitDescriptor = std::make_unique<papple::BlitPassDescriptor>();

    const int osMajor = papple::operatingSystemMajorVersion();
    capabilities.geometryShader = false;
    capabilities.raytracing = false;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = mtl->programmableSamplePositionsSupported();
    capabilities.regionResolve = true;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    // Buffer GPU addresses arrived with macOS 13, hence the system check on top of the GPU family.
    capabilities.bufferDeviceAddress = osMajor >= 13 && mtl->supportsFamily(papple::GpuFamily::Apple3);
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = osMajor >= 12;
    // The threshold is 512 MiB, and the recommended working set must be strictly larger.
    capabilities.preferHDR = mtl->recommendedMaxWorkingSetSize() > 0x20000000ull;

    residencySetsEnabled = false;
    // MetalDescriptorSet reads both flags to choose between writing 64-bit words itself and
    // calling the argument encoder. The second can be true only when the first is, so this order
    // matters.
    argumentBuffersTier2 = mtl->argumentBuffersSupport() == papple::ArgumentBuffersTier::Tier2;
    metal3ArgumentBuffers = argumentBuffersTier2 && mtl->supportsFamily(papple::GpuFamily::Metal3);

    // Made last because the buffer is created through this device and needs it ready. A virtual
    // call from a constructor runs this class's own version, so an override in a derived class
    // would not be used.
    nullBuffer = createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::VERTEX));
}

MetalDevice::~MetalDevice() { release(); }

// Resources go before the device they were made from, so mtl is reset last. A second call finds
// everything empty and does no harm, which lets the destructor run after an explicit release.
// Nothing can be created through the device afterwards.
void MetalDevice::release() {
    nullBuffer.reset();
    {
        std::lock_guard<std::mutex> lock(clearPipelineStateMutex);
        clearRenderPipelineStates.clear();
    }
    mtl.reset();
}

// Returns the first counter set that contains the timestamp counter, or null when the device
// offers none, so users of the result must check it.
const papple::CounterSet* MetalDevice::findTimestampCounterSet() const {
    for (const papple::CounterSet& set : mtl->counterSets()) {
        for (const std::string& counter : set.counters) {
            if (counter == papple::CommonCounterTimestamp) {
                return &set;
            }
        }
    }
    return nullptr;
}

// A compile failure is only printed and leaves the three shader functions null. The depth and
// stencil states below need no shader code and are built either way.
void MetalDevice::createClearShaderLibrary() {
    papple::Error error;
    const papple::Ref<papple::Library> library = mtl->newLibraryWithSource(ClearShaderSource, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "Error: %s\n", error.description.c_str());
    } else {
        clearVertexFunction = library->newFunction("clearVert");
        clearColorFunction = library->newFunction("clearColorFrag");
        clearDepthFunction = library->newFunction("clearDepthFrag");
    }

    // One descriptor is changed step by step, and each state captures its settings at creation, so
    // moving these lines would alter the later states. The compare function is Always, so a clear
    // covers its rectangle whatever depth is stored there.
    papple::DepthStencilDescriptor depth;
    depth.depthCompareFunction = static_cast<uint32_t>(mtl::CompareFunction::Always);
    clearNoDepthWriteState = mtl->newDepthStencilState(depth);
    depth.depthWriteEnabled = true;
    clearDepthStencilState = mtl->newDepthStencilState(depth);

    papple::DepthStencilDescriptor depthAndStencil = depth;
    depthAndStencil.stencilEnabled = true;
    // Replace writes the stencil reference value wherever the clear draws, so the clear value is
    // passed as that reference.
    depthAndStencil.stencilPassOperation = static_cast<uint32_t>(mtl::StencilOperation::Replace);
    clearDepthAndStencilState = mtl->newDepthStencilState(depthAndStencil);

    papple::DepthStencilDescriptor stencilOnly = depthAndStencil;
    // Turning depth writes off again leaves stored depth untouched while the stencil is cleared.
    stencilOnly.depthWriteEnabled = false;
    clearStencilOnlyState = mtl->newDepthStencilState(stencilOnly);
}

// Errors are not reported here. If the library does not compile, resolveTexturePipelineState stays
// null.
void MetalDevice::createResolvePipelineState() {
    const papple::Ref<papple::Library> library = mtl->newLibraryWithSource(ResolveShaderSource, nullptr);
    if (library == nullptr) {
        return;
    }
    resolveTexturePipelineState = mtl->newComputePipelineState(library->newFunction("msaaResolve"), nullptr);
}

// Returns the cached pipeline for the key or builds one. Only the key is compared, so descriptors
// with equal keys share a pipeline, and any new setting that varies between clears has to be added
// to createClearPipelineKey as well.
papple::Ref<papple::RenderPipelineState>
MetalDevice::getOrCreateClearRenderPipelineState(const papple::RenderPipelineDescriptor& descriptor, bool clearDepth,
                                                 bool clearStencil) {
    const uint64_t key = createClearPipelineKey(descriptor, clearDepth, clearStencil);
    // The lock is held while the pipeline is built, so two threads that ask for the same key
    // cannot both create it. The price is that other lookups wait for the build.
    std::lock_guard<std::mutex> lock(clearPipelineStateMutex);
    const auto found = clearRenderPipelineStates.find(key);
    if (found != clearRenderPipelineStates.end()) {
        return found->second;
    }
    papple::Error error;
    papple::Ref<papple::RenderPipelineState> state = mtl->newRenderPipelineState(descriptor, &error);
    // A failure is not cached, so the next request with this key tries again. Callers have to
    // handle the null result.
    if (state == nullptr) {
        std::fprintf(stderr, "Failed to create render pipeline state: %s\n", error.description.c_str());
        return nullptr;
    }
    clearRenderPipelineStates[key] = state;
    return state;
}

// The set keeps a plain pointer to this device and reads its flags on later writes, so the device
// must outlive it.
std::unique_ptr<RenderDescriptorSet> MetalDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<MetalDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> MetalDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<MetalShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> MetalDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<MetalSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> MetalDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<MetalComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> MetalDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<MetalGraphicsPipeline>(this, desc);
}

// Always null, which matches the raytracing capability being reported as false.
std::unique_ptr<RenderPipeline> MetalDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc&,
                                                                      const RenderPipeline*) {
    return nullptr;
}

std::unique_ptr<RenderCommandQueue> MetalDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<MetalCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> MetalDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<MetalBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> MetalDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<MetalTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
MetalDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<MetalAccelerationStructure>(this, desc);
}

// The message is printed on each call, yet the caller still gets a pool object and not null.
std::unique_ptr<RenderPool> MetalDevice::createPool(const RenderPoolDesc& desc) {
    std::fprintf(stderr,
                 "RenderPool in Metal is not implemented currently. Resources are created directly on device.\n");
    return std::make_unique<MetalPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> MetalDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<MetalPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> MetalDevice::createCommandFence() { return std::make_unique<MetalCommandFence>(); }

std::unique_ptr<RenderCommandSemaphore> MetalDevice::createCommandSemaphore() {
    return std::make_unique<MetalCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> MetalDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<MetalFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> MetalDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<MetalQueryPool>(this, queryCount);
}

// This and the next two methods leave the caller's info structure exactly as it was passed in,
// since ray tracing is not offered.
void MetalDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t,
                                            bool, bool) {}

void MetalDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool,
                                         bool) {}

void MetalDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&,
                                            const RenderPipeline*, RenderDescriptorSet**, uint32_t) {}

const RenderDeviceCapabilities& MetalDevice::getCapabilities() const { return capabilities; }

const RenderDeviceDescription& MetalDevice::getDescription() const { return description; }

// The format is ignored, so the answer is the same for all of them. Each count is a power of two
// and serves as its own bit: support for 1, 2 and 4 samples gives 1 + 2 + 4 = 7.
RenderSampleCounts MetalDevice::getSampleCountsSupported(RenderFormat) const {
    RenderSampleCounts counts = 0;
    for (uint32_t count = 1; count <= 64; count <<= 1) {
        if (mtl->supportsTextureSampleCount(count)) {
            counts |= count;
        }
    }
    return counts;
}

// Returns true in all cases, so the result does not tell whether a capture really began.
bool MetalDevice::beginCapture() {
    papple::CaptureManager::shared().startCapture(mtl.get());
    return true;
}

// The capture manager is shared by the whole process, so this stops its current capture even if
// other code started it.
bool MetalDevice::endCapture() {
    papple::CaptureManager::shared().stopCapture();
    return true;
}

} // namespace ruzid
