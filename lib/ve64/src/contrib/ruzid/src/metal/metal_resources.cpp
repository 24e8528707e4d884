// Metal buffers, formatted views, textures, views and samplers. What decides storage,
// usage, types and sizes is plain logic over the descriptions; the platform layer
// only makes the objects.

#include <algorithm>
#include <cstdio>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

// Compares the two enums by their numbers, so a match means the same dimension only while both
// give it the same value. Renumbering one enum alone would change the result here without a
// compile error.
bool operator==(RenderTextureDimension dimension, RenderTextureViewDimension viewDimension) {
    return static_cast<uint32_t>(dimension) == static_cast<uint32_t>(viewDimension);
}

// Heaps the CPU maps get shared storage, which CPU and GPU both address; the others get private
// storage, which only the GPU reaches. MetalBuffer and its formatted views both go through this
// function, so a view's descriptor carries the same storage mode as the buffer under it, which
// Metal requires.
uint32_t metalStorageOptions(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::UPLOAD:
    case RenderHeapType::READBACK:
    case RenderHeapType::GPU_UPLOAD:
        return mtl::ResourceStorageModeShared;
    case RenderHeapType::DEFAULT:
    case RenderHeapType::UNKNOWN:
        return mtl::ResourceStorageModePrivate;
    }
    // Reached only by a value outside the listed enumerators, which is then treated like DEFAULT.
    return mtl::ResourceStorageModePrivate;
}

uint32_t metalTextureUsage(const RenderTextureDesc& desc) {
    uint32_t usage = mtl::TextureUsageShaderRead;
    const bool target = (desc.flags & (RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::DEPTH_TARGET)) != 0;
    if (target) {
        usage |= mtl::TextureUsageRenderTarget;
    }
    // A single-sampled target becomes shader-writable even without UNORDERED_ACCESS. For example,
    // a RENDER_TARGET without that flag gets read, render-target and write usage at one sample,
    // but only read and render-target usage at four.
    if ((target && desc.multisampling.sampleCount == 1) || (desc.flags & RenderTextureFlag::UNORDERED_ACCESS) != 0) {
        usage |= mtl::TextureUsageShaderWrite;
    }
    return usage;
}

papple::TextureDescriptor metalTextureDescriptor(const RenderTextureDesc& desc) {
    papple::TextureDescriptor descriptor;
    // The Metal type depends on array size and sample count as well as on the dimension, so all
    // three have to go into the mapping.
    descriptor.textureType =
        static_cast<uint32_t>(mapTextureType(desc.dimension, desc.arraySize, desc.multisampling.sampleCount));
    // Textures are private whatever the description says, so the CPU cannot touch their texels
    // directly and has to fill or read them through GPU copies.
    descriptor.storageMode = papple::StorageMode::Private;
    descriptor.pixelFormat = static_cast<uint32_t>(mapPixelFormat(desc.format));
    descriptor.width = desc.width;
    descriptor.height = desc.height;
    descriptor.depth = desc.depth;
    descriptor.mipmapLevelCount = desc.mipLevels;
    descriptor.arrayLength = desc.arraySize;
    descriptor.sampleCount = desc.multisampling.sampleCount;
    descriptor.usage = metalTextureUsage(desc);
    return descriptor;
}

papple::SamplerDescriptor metalSamplerDescriptor(const RenderSamplerDesc& desc) {
    papple::SamplerDescriptor descriptor;
    // Metal lets a sampler be encoded into an argument buffer only if this was set before the
    // sampler state was created.
    descriptor.supportArgumentBuffers = true;
    descriptor.minFilter = static_cast<uint32_t>(mapSamplerMinMagFilter(desc.minFilter));
    descriptor.magFilter = static_cast<uint32_t>(mapSamplerMinMagFilter(desc.magFilter));
    // Any mipmap mode other than LINEAR ends up as nearest.
    descriptor.mipFilter = static_cast<uint32_t>(
        desc.mipmapMode == RenderMipmapMode::LINEAR ? mtl::SamplerMipFilter::Linear : mtl::SamplerMipFilter::Nearest);
    descriptor.sAddressMode = static_cast<uint32_t>(mapSamplerAddressMode(desc.addressU));
    descriptor.tAddressMode = static_cast<uint32_t>(mapSamplerAddressMode(desc.addressV));
    descriptor.rAddressMode = static_cast<uint32_t>(mapSamplerAddressMode(desc.addressW));
    descriptor.maxAnisotropy = desc.maxAnisotropy;
    descriptor.compareFunction = static_cast<uint32_t>(mapCompareFunction(desc.comparisonFunc));
    descriptor.lodMinClamp = desc.minLOD;
    descriptor.lodMaxClamp = desc.maxLOD;
    switch (desc.borderColor) {
    case RenderBorderColor::OPAQUE_WHITE:
        descriptor.borderColor = static_cast<uint32_t>(mtl::SamplerBorderColor::OpaqueWhite);
        break;
    case RenderBorderColor::OPAQUE_BLACK:
        descriptor.borderColor = static_cast<uint32_t>(mtl::SamplerBorderColor::OpaqueBlack);
        break;
    case RenderBorderColor::TRANSPARENT_BLACK:
    // An unset border color behaves as transparent black, so the descriptor gets a defined value
    // for it.
    case RenderBorderColor::UNKNOWN:
        descriptor.borderColor = static_cast<uint32_t>(mtl::SamplerBorderColor::TransparentBlack);
        break;
    }
    return descriptor;
}

// Rounds size up to a multiple of the format's alignment: 100 bytes at an alignment of 16 become
// 115 / 16 * 16 = 112, while 96 stays 96. It divides instead of masking, so the alignment need not
// be a power of two, but it must not be zero.
uint64_t metalFormattedViewBytesPerRow(const papple::Device& device, RenderFormat format, uint64_t size) {
    const uint64_t alignment = alignmentForRenderFormat(device, format);
    return (size + alignment - 1) / alignment * alignment;
}

// Buffers.

MetalBuffer::MetalBuffer(MetalDevice* owner, MetalPool* ownerPool, const RenderBufferDesc& bufferDesc)
    : pool(ownerPool), device(owner), desc(bufferDesc) {
    mtl = device->mtl->newBuffer(desc.size, metalStorageOptions(desc.heapType));
    // A resident buffer is entered in the device's shared list, and the destructor takes it out
    // again. The list is changed under resourceMutex because buffers on the same device share it.
    if ((desc.flags & RenderBufferFlag::RESIDENT) != 0) {
        std::lock_guard<std::mutex> lock(device->resourceMutex);
        device->residentResources.push_back(mtl.get());
    }
}

MetalBuffer::~MetalBuffer() {
    if ((desc.flags & RenderBufferFlag::RESIDENT) != 0) {
        std::lock_guard<std::mutex> lock(device->resourceMutex);
        auto& resources = device->residentResources;
        // The entry is found by the same pointer the constructor pushed. This works because the
        // destructor body runs before the members are destroyed, so mtl still holds the object
        // here.
        const auto found = std::find(resources.begin(), resources.end(), mtl.get());
        if (found != resources.end()) {
            resources.erase(found);
        }
    }
}

// Both arguments are ignored: the pointer is to the start of the buffer's contents, so a caller
// that wants a range has to add its offset itself.
void* MetalBuffer::map(uint32_t, const RenderRange*) { return mtl->contents(); }

void MetalBuffer::unmap(uint32_t, const RenderRange* writtenRange) {
    // Only managed storage keeps separate CPU and GPU copies that must be told about CPU writes.
    // Buffers in shared storage leave here with nothing to do.
    if (mtl->storageMode() != papple::StorageMode::Managed) {
        return;
    }
    // A null range means that the whole buffer may have been written.
    if (writtenRange != nullptr) {
        mtl->didModifyRange(writtenRange->begin, writtenRange->end);
    } else {
        mtl->didModifyRange(0, desc.size);
    }
}

std::unique_ptr<RenderBufferFormattedView> MetalBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<MetalBufferFormattedView>(this, format);
}

void MetalBuffer::setName(const std::string& name) { mtl->label = name; }

uint64_t MetalBuffer::getDeviceAddress() const { return mtl->gpuAddress(); }

// Presents the buffer as a texel buffer: a one-row texture over the buffer's own memory, starting
// at offset 0. It keeps a plain pointer to the buffer and copies nothing, so writes to the buffer
// show through the view.
MetalBufferFormattedView::MetalBufferFormattedView(MetalBuffer* viewed, RenderFormat format) : buffer(viewed) {
    const uint32_t pixelFormat = static_cast<uint32_t>(mapPixelFormat(format));
    const uint32_t elementSize = RenderFormatSize(format);
    const uint64_t size = buffer->desc.size;
    // The width counts whole elements, and a partial one at the end is dropped: 10 bytes of a
    // 4-byte format give 2. A format with size 0 gives width 0 instead of a division by zero.
    const uint32_t width = elementSize > 0 ? static_cast<uint32_t>(size / elementSize) : 0;
    uint32_t usage = mtl::TextureUsageShaderRead;
    if ((buffer->desc.flags & RenderBufferFlag::UNORDERED_ACCESS) != 0) {
        usage |= mtl::TextureUsageShaderWrite;
    }
    const papple::TextureDescriptor descriptor =
        papple::TextureDescriptor::textureBuffer(pixelFormat, width, metalStorageOptions(buffer->desc.heapType), usage);
    texture = buffer->mtl->newTexture(descriptor, 0, metalFormattedViewBytesPerRow(*buffer->device->mtl, format, size));
}

// Textures and views.

MetalTexture::MetalTexture(MetalDevice* device, MetalPool* ownerPool, const RenderTextureDesc& textureDesc)
    : pool(ownerPool) {
    desc = textureDesc;
    mtl = device->mtl->newTexture(metalTextureDescriptor(desc));
}

std::unique_ptr<RenderTextureView> MetalTexture::createTextureView(const RenderTextureViewDesc& viewDesc) const {
    return std::make_unique<MetalTextureView>(this, viewDesc);
}

void MetalTexture::setName(const std::string& name) { mtl->label = name; }

papple::Texture* MetalTexture::getTexture() const { return mtl.get(); }

MetalTextureView::MetalTextureView(const MetalTexture* viewed, const RenderTextureViewDesc& viewDesc)
    : texture(viewed), desc(viewDesc) {
    const RenderTextureDesc& textureDesc = texture->desc;
    // Clamps the request to what remains after the first level: with 10 levels and mipSlice 3, a
    // request for 100 gives 7. The subtraction is unsigned, so mipSlice must not exceed the
    // texture's level count, or it wraps and the clamp no longer limits anything. The same holds
    // for arrayIndex on the next line.
    const uint32_t levels = std::min(textureDesc.mipLevels - desc.mipSlice, desc.mipLevels);
    const uint32_t slices = std::min(textureDesc.arraySize - desc.arrayIndex, desc.arraySize);
    // Uses the clamped slice count, not the requested one, so the type agrees with the range
    // handed to newTextureView. The sample count comes from the texture, since a view cannot
    // change it.
    const mtl::TextureType type = mapTextureViewType(desc.dimension, slices, textureDesc.multisampling.sampleCount);
    const TextureSwizzleChannels channels = mapTextureSwizzleChannels(desc.componentMapping);
    const uint8_t swizzle[4] = {static_cast<uint8_t>(channels.red), static_cast<uint8_t>(channels.green),
                                static_cast<uint8_t>(channels.blue), static_cast<uint8_t>(channels.alpha)};
    mtl = texture->mtl->newTextureView(static_cast<uint32_t>(mapPixelFormat(desc.format)), static_cast<uint32_t>(type),
                                       desc.mipSlice, levels, desc.arrayIndex, slices, swizzle);
}

MetalSampler::MetalSampler(MetalDevice* device, const RenderSamplerDesc& desc)
    : state(device->mtl->newSamplerState(metalSamplerDescriptor(desc))) {}

// Records only the device and the type; no Metal object is made at this point.
MetalAccelerationStructure::MetalAccelerationStructure(MetalDevice* owner, const RenderAccelerationStructureDesc& desc)
    : device(owner), type(desc.type) {}

// Pools: resources are made on the device; the pool only marks them.

MetalPool::MetalPool(MetalDevice* owner, const RenderPoolDesc& poolDesc) : device(owner), desc(poolDesc) {}

std::unique_ptr<RenderBuffer> MetalPool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<MetalBuffer>(device, this, bufferDesc);
}

std::unique_ptr<RenderTexture> MetalPool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<MetalTexture>(device, this, textureDesc);
}

} // namespace ruzid
