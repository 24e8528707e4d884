/*
 * Creates and destroys the Vulkan objects behind the renderer's buffers, textures, views,
 * samplers, query pools, acceleration structures and shaders. Constructors translate a render
 * description into a Vulkan create-info struct and make the object at once. A failed create call
 * is reported and leaves a null handle, which the destructors test before destroying anything, so
 * callers must check the handle rather than expect an exception. Objects keep raw pointers to
 * their device, and views keep one to the buffer or texture they look at, so the viewed resource
 * and the device must be destroyed last.
 */
#include <algorithm>
#include <cstdio>

#include "ruzid/vulkan/device_selection.h"
#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

namespace {

// Cast to a Vulkan enum type where the render-side enum is UNKNOWN. A plain 0 would not do,
// because it is a real choice in these enums: VK_IMAGE_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D and the
// top-level acceleration structure type are all 0.
constexpr uint32_t InvalidEnum = 0x7FFFFFFF;

// Picks the default view type from the image's shape. One layer gives the plain type and two or
// more give the array type, so a 2D texture with 6 layers becomes a 2D array. Volumes ignore the
// layer count, since Vulkan has no 3D array views.
VkImageViewType viewTypeFor(RenderTextureDimension dimension, uint32_t layers) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return layers > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case RenderTextureDimension::UNKNOWN:
        return static_cast<VkImageViewType>(InvalidEnum);
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can
    // still warn when a new dimension is not handled above.
    return static_cast<VkImageViewType>(InvalidEnum);
}

// Chooses depth or colour from the DEPTH_TARGET flag, not from the format. Stencil is never
// included, so a view of a combined depth-stencil image covers its depth part only.
VkImageAspectFlags aspectFor(const RenderTextureDesc& desc) {
    return (desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace

// Buffers.

VulkanBuffer::VulkanBuffer(VulkanDevice* owner, VulkanPool* ownerPool, const RenderBufferDesc& description)
    : device(owner), pool(ownerPool), desc(description) {
    barrierStages = 0;
    // Usage bits are fixed when a buffer is created, so whether the device offers buffer addresses
    // has to be known here and cannot be added later.
    usage = toVkBufferUsage(desc, device->capabilities.bufferDeviceAddress);
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = desc.size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    vkmem::AllocationCreateInfo request;
    request.usage = vkmem::MemoryUsage::AUTO;
    // The heap type decides how the CPU may reach the memory. UPLOAD asks for sequential writes,
    // which suits memory that is slow to read back, while READBACK asks for random access because
    // the CPU will read it.
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
        request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        request.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        request.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    case RenderHeapType::GPU_UPLOAD:
        request.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        // Both properties are required here, not preferred as in the DEFAULT case. On a device
        // with no memory type that is device-local and host-visible, creation fails instead of
        // falling back to system memory.
        request.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    case RenderHeapType::UNKNOWN:
        break;
    }
    if (desc.committed) {
        request.flags |= vkmem::ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    }
    // A buffer made through a pool records the pool but takes general memory.
    VkResult result;
    // Vulkan wants shader binding table addresses to be multiples of this alignment, which a
    // normal buffer allocation does not promise. With an alignment of 64, for example, the buffer
    // must start at 0, 64, 128 and so on. A value of 0 gives nothing to align to, so the ordinary
    // path is taken.
    const VkDeviceSize sbtAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) && sbtAlignment != 0) {
        result = vkmem::createBufferWithAlignment(device->allocator, info, request, sbtAlignment, &vk, &allocation,
                                                  &allocationInfo);
    } else {
        result = vkmem::createBuffer(device->allocator, info, request, &vk, &allocation, &allocationInfo);
    }
    if (result != VK_SUCCESS) {
        // The handle and allocation are cleared together, since the destructor looks only at the
        // handle to decide whether both should be released.
        reportVulkanFailure("vmaCreateBuffer", result);
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkmem::destroyBuffer(device->allocator, vk, allocation);
    }
}

// Maps the buffer's whole allocation; the subresource index and the range are ignored, so a caller
// that wants part of the buffer must add its own offset. Returns null on failure, in which case
// unmap must not be called.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    const VkResult result = vkmem::mapMemory(device->allocator, allocation, &data);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaMapMemory", result);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) { vkmem::unmapMemory(device->allocator, allocation); }

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

// Names are accepted and dropped, here and in the other setName methods below.
void VulkanBuffer::setName(const std::string&) {}

// Vulkan allows this query only for a live buffer created with the device-address usage bit, so it
// depends on the capability passed to toVkBufferUsage in the constructor.
uint64_t VulkanBuffer::getDeviceAddress() const {
    VkBufferDeviceAddressInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

// Exposes the whole buffer, from offset 0 to its described size, as typed elements of the given
// format. The view stores the buffer pointer and its destructor reaches the device through it, so
// it must be destroyed before the buffer.
VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* viewed, RenderFormat format) : buffer(viewed) {
    VkBufferViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = buffer->vk;
    info.format = toVk(format);
    info.offset = 0;
    info.range = buffer->desc.size;
    const VkResult result = vkCreateBufferView(buffer->device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateBufferView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

// Textures.

VulkanTexture::VulkanTexture(VulkanDevice* owner, VulkanPool* ownerPool, const RenderTextureDesc& description)
    : device(owner), pool(ownerPool), desc(description) {
    // This constructor allocates the image itself, so the destructor must free it. The constructor
    // that wraps an existing image sets this to false.
    ownership = true;
    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        info.imageType = VK_IMAGE_TYPE_1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        info.imageType = VK_IMAGE_TYPE_2D;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        info.imageType = VK_IMAGE_TYPE_3D;
        break;
    case RenderTextureDimension::UNKNOWN:
        info.imageType = static_cast<VkImageType>(InvalidEnum);
        break;
    }
    info.format = toVk(desc.format);
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.arraySize;
    info.samples = toVkSampleCount(desc.multisampling.sampleCount);
    // Only an explicit ROW_MAJOR request gets linear tiling. Anything left unspecified is laid out
    // as the driver likes, which is the fast choice for GPU access but has no layout the CPU could
    // rely on.
    switch (desc.textureArrangement) {
    case RenderTextureArrangement::UNKNOWN:
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        break;
    case RenderTextureArrangement::ROW_MAJOR:
        info.tiling = VK_IMAGE_TILING_LINEAR;
        break;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts with undefined contents, so it needs a layout transition before its first
    // real use.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    info.usage = usage = toVkImageUsage(desc);
    // Vulkan allows cube views only on images created with this bit. It has to be set here for
    // createTextureView to be able to make a TEXTURE_CUBE view later.
    if (desc.flags & RenderTextureFlag::CUBE) {
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    // Custom sample locations on a depth image must be announced at creation. Colour images are
    // left without the bit even if sample locations are enabled.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        info.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    // Copied only after the conditional bits above are in, so the stored value matches what the
    // image was created with.
    createFlags = info.flags;

    vkmem::AllocationCreateInfo request;
    request.usage = vkmem::MemoryUsage::UNKNOWN;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // Unlike buffers, textures are really allocated from the pool they were made through. Without
    // a pool the allocator picks the memory and favours device-local types.
    request.pool = pool != nullptr ? pool->vk : nullptr;
    if (desc.committed) {
        request.flags |= vkmem::ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    }
    const VkResult result = vkmem::createImage(device->allocator, info, request, &vk, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateImage", result);
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
        // Leaves before the view is made, because there is no image to view.
        return;
    }
    imageFormat = info.format;
    // The range must be filled first, as createImageView copies it into the view's description.
    fillSubresourceRange();
    createImageView(imageFormat);
}

// Wraps an image owned by someone else, such as a swap chain. No view is made and the description
// is zeroed apart from the sample count, so the caller has to fill in desc and imageFormat, then
// call fillSubresourceRange and createImageView in that order.
VulkanTexture::VulkanTexture(VulkanDevice* owner, VkImage image) : vk(image), device(owner) {
    desc = RenderTextureDesc();
    desc.dimension = RenderTextureDimension::UNKNOWN;
    desc.width = desc.height = desc.depth = desc.mipLevels = desc.arraySize = 0;
    desc.multisampling.sampleCount = 1;
    ownership = false;
}

// The view goes before the image it refers to. It is destroyed even for a wrapped image, because
// the view belongs to this object while the image does not.
VulkanTexture::~VulkanTexture() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
    }
    if (ownership && vk != VK_NULL_HANDLE) {
        vkmem::destroyImage(device->allocator, vk, allocation);
    }
}

// Covers all mip levels and layers in desc, so it must run again if desc changes.
void VulkanTexture::fillSubresourceRange() {
    imageSubresourceRange.aspectMask = aspectFor(desc);
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = desc.arraySize;
}

void VulkanTexture::createImageView(VkFormat format) {
    // Cube textures get a 2D-array default view as well; cube views come from
    // createTextureView.
    defaultViewType = viewTypeFor(desc.dimension, desc.arraySize);
    VkImageViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = vk;
    info.viewType = defaultViewType;
    info.format = format;
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    info.subresourceRange = imageSubresourceRange;
    const VkResult result = vkCreateImageView(device->vk, &info, nullptr, &imageView);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        imageView = VK_NULL_HANDLE;
    }
}

// The returned view points back at this texture and must not outlive it.
std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) const {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string&) {}

VulkanTextureView::VulkanTextureView(const VulkanTexture* viewed, const RenderTextureViewDesc& description)
    : texture(viewed), desc(description) {
    const RenderTextureDesc& t = texture->desc;
    // Cuts the requested counts down to what is left after the starting slice. With 10 mip levels,
    // a mipSlice of 8 and 5 levels requested, min(10 - 8, 5) gives 2. The subtraction is unsigned,
    // so mipSlice and arrayIndex must lie inside the texture, or the difference wraps round and
    // the limit is lost.
    const uint32_t levels = std::min(t.mipLevels - desc.mipSlice, desc.mipLevels);
    const uint32_t layers = std::min(t.arraySize - desc.arrayIndex, desc.arraySize);
    switch (desc.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        break;
    case RenderTextureViewDimension::TEXTURE_3D:
        viewType = VK_IMAGE_VIEW_TYPE_3D;
        break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // A single cube has 6 faces, so 6 layers make a plain cube view and 12 make an array of
        // two cubes. Vulkan expects the layer count to be a multiple of 6 for the array type.
        viewType = layers > 6 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
        break;
    case RenderTextureViewDimension::UNKNOWN:
        viewType = static_cast<VkImageViewType>(InvalidEnum);
        break;
    }
    // The aspect comes from the texture's flags, while the format comes from the view's own
    // description.
    range = {aspectFor(t), desc.mipSlice, levels, desc.arrayIndex, layers};
    components = toVk(desc.componentMapping);
    VkImageViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = texture->vk;
    info.viewType = viewType;
    info.format = toVk(desc.format);
    info.components = components;
    info.subresourceRange = range;
    const VkResult result = vkCreateImageView(texture->device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

// Samplers.

VulkanSampler::VulkanSampler(VulkanDevice* owner, const RenderSamplerDesc& desc) : device(owner) {
    VkSamplerCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = toVk(desc.magFilter);
    info.minFilter = toVk(desc.minFilter);
    info.mipmapMode = toVk(desc.mipmapMode);
    info.addressModeU = toVk(desc.addressU);
    info.addressModeV = toVk(desc.addressV);
    info.addressModeW = toVk(desc.addressW);
    info.mipLodBias = desc.mipLODBias;
    info.anisotropyEnable = desc.anisotropyEnabled;
    info.maxAnisotropy = static_cast<float>(desc.maxAnisotropy);
    info.compareEnable = desc.comparisonEnabled;
    info.compareOp = toVk(desc.comparisonFunc);
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    info.borderColor = toVk(desc.borderColor);
    // Texture coordinates run from 0 to 1, not in texels.
    info.unnormalizedCoordinates = VK_FALSE;
    const VkResult result = vkCreateSampler(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSampler", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

// Query pools.

VulkanQueryPool::VulkanQueryPool(VulkanDevice* owner, uint32_t queryCount) : device(owner) {
    if (queryCount == 0) {
        return; // Vulkan has no empty query pools; this one reads nothing
    }
    VkQueryPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    const VkResult result = vkCreateQueryPool(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateQueryPool", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Sized only after the pool exists, so a failed pool reports a count of 0. The values are 0
    // until the first successful read.
    results.resize(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyQueryPool(device->vk, vk, nullptr);
    }
}

// Reads the whole pool without waiting and turns the ticks into nanoseconds. Returns false when a
// query is not ready or the call fails, and the previous results then stay as they were. An empty
// or failed pool returns true, as there is nothing to wait for.
bool VulkanQueryPool::readResults() {
    if (vk == VK_NULL_HANDLE || results.empty()) {
        return true;
    }
    // Read into scratch first: a result that is not ready must not overwrite the
    // values the caller last saw with partial data.
    thread_local std::vector<uint64_t> ticks;
    // Being per thread, the scratch vector keeps its capacity between calls and is not shared by
    // threads reading different pools.
    ticks.assign(results.size(), 0);
    const VkResult result =
        vkGetQueryPoolResults(device->vk, vk, 0, static_cast<uint32_t>(results.size()), ticks.size() * sizeof(uint64_t),
                              ticks.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result == VK_NOT_READY) {
        return false;
    }
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetQueryPoolResults", result);
        return false;
    }
    // The device states how many nanoseconds one tick lasts: with a period of 10, a difference of
    // 100 ticks means 1000 ns.
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    for (size_t i = 0; i < results.size(); i++) {
        results[i] = vulkan_select::timestampTicksToNanoseconds(ticks[i], period);
    }
    return true;
}

// Drops the status, so a caller that must tell fresh values from old ones should use readResults.
void VulkanQueryPool::queryResults() { (void)readResults(); }

// The pointer stays valid for the pool's lifetime, because the vector is not resized after
// construction.
const uint64_t* VulkanQueryPool::getResults() const { return results.data(); }

uint32_t VulkanQueryPool::getCount() const { return static_cast<uint32_t>(results.size()); }

// Acceleration structures.

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* owner,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(owner), type(desc.type) {
    // Without the extensions enabled the entry point may still be the loader's, which
    // has no driver function behind it on this device.
    if (!device->capabilities.raytracing || vkCreateAccelerationStructureKHR == nullptr) {
        // The extension is not enabled on this device: nothing to create.
        reportVulkanFailure("vkCreateAccelerationStructureKHR", VK_ERROR_EXTENSION_NOT_PRESENT);
        // The destructor also calls an extension function, but only for a non-null handle, so
        // leaving here keeps it from being called.
        return;
    }
    VkAccelerationStructureCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
    // The structure lives inside a caller's buffer and does not own it, so the buffer must outlive
    // it. The cast assumes the reference came from this backend.
    info.buffer = desc.buffer.ref != nullptr ? static_cast<const VulkanBuffer*>(desc.buffer.ref)->vk : VK_NULL_HANDLE;
    info.offset = desc.buffer.offset;
    info.size = desc.size;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    case RenderAccelerationStructureType::UNKNOWN:
        info.type = static_cast<VkAccelerationStructureTypeKHR>(InvalidEnum);
        break;
    }
    const VkResult result = vkCreateAccelerationStructureKHR(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateAccelerationStructureKHR", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

// Shaders.

VulkanShader::VulkanShader(VulkanDevice* owner, const void* data, uint64_t size, const char* entryPoint,
                           RenderShaderFormat shaderFormat)
    : entryPointName(entryPoint != nullptr ? entryPoint : "main"), device(owner), format(shaderFormat) {
    // The code size is in bytes although the pointer is to 32-bit words, so Vulkan requires a
    // multiple of 4 and suitably aligned data. A null entry point name falls back to "main". The
    // code can be freed once the constructor returns, because the module does not refer to it
    // afterwards.
    VkShaderModuleCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = size;
    info.pCode = static_cast<const uint32_t*>(data);
    const VkResult result = vkCreateShaderModule(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateShaderModule", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

void VulkanShader::setName(const std::string&) {}

} // namespace ruzid
