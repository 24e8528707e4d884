/*
 * Builds descriptor set layouts, pipeline layouts, descriptor sets and compute pipelines from the
 * renderer's descriptions. Callers address descriptors by one flat index across all ranges of a
 * set; the set layout stores tables that turn this index into a Vulkan binding and array element,
 * and VulkanDescriptorSet::write looks them up for the typed setters. Each set owns its own layout
 * and a pool of exactly one set. Creation failures are reported and leave a null handle instead of
 * throwing.
 */
#include <algorithm>
#include <cassert>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

namespace {
constexpr VkDescriptorType InvalidDescriptorType = static_cast<VkDescriptorType>(0x7FFFFFFF);
// Applied to a boundless last range. Its descriptors may be updated after the set is bound, slots
// that no shader reads may stay unwritten, and the real length is chosen when the set is
// allocated.
constexpr VkDescriptorBindingFlags BoundlessBindingFlags = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT |
                                                           VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                                                           VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
} // namespace

// Makes one binding per range and fills the two lookup tables. For ranges of 3 and 2 descriptors,
// descriptorIndexBases becomes 0, 0, 0, 3, 3 and descriptorBindingIndices 0, 0, 0, 1, 1. Flat
// index 4 is then element 4 - 3 = 1 of the second binding.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner) {
    const uint32_t rangeCount = desc.descriptorRangesCount;
    // All samplers are gathered before any binding is made, because the bindings point into this
    // vector. Adding samplers later could move its memory and leave those pointers dangling.
    for (uint32_t r = 0; r < rangeCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        if (range.immutableSampler != nullptr && range.count != 0) {
            for (uint32_t i = 0; i < range.count; i++) {
                immutableSamplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[i])->vk);
            }
        }
    }
    size_t samplerRun = 0;
    for (uint32_t r = 0; r < rangeCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        const uint32_t base = static_cast<uint32_t>(descriptorIndexBases.size());
        // A range of count 0 adds nothing to the tables but still gets a binding below, so the
        // number of bindings stays equal to the number of ranges.
        descriptorIndexBases.insert(descriptorIndexBases.end(), range.count, base);
        descriptorBindingIndices.insert(descriptorBindingIndices.end(), range.count,
                                        static_cast<uint32_t>(setBindings.size()));
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toVk(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr && range.count != 0) {
            // samplerRun marks where this range's samplers begin. It advances under the same
            // condition as the gathering loop, which keeps both loops in step.
            binding.pImmutableSamplers = immutableSamplers.data() + samplerRun;
            samplerRun += range.count;
        }
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(setBindings.size());
    info.pBindings = setBindings.data();
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    // Declared outside the branch because info.pNext may point to it until the layout has been
    // created.
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {};
    if (desc.lastRangeIsBoundless && rangeCount > 0) {
        // There must be one flag entry per binding, in the same order. Assigning also wipes what
        // an earlier call on this thread left behind.
        bindingFlags.assign(rangeCount, 0);
        bindingFlags.back() = BoundlessBindingFlags;
        flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
        flagsInfo.bindingCount = rangeCount;
        flagsInfo.pBindingFlags = bindingFlags.data();
        info.pNext = &flagsInfo;
        // Required since a binding carries the update-after-bind flag. Sets with this layout can
        // only come from a pool created with the matching flag, which VulkanDescriptorSet requests
        // for boundless descriptions.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    const VkResult result = vkCreateDescriptorSetLayout(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorSetLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// Creates and owns one set layout per description; the position in the array is the set index that
// shaders and the command list use. The push constant ranges are kept too, as the command list
// looks them up by index on each push.
VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    thread_local std::vector<VkDescriptorSetLayout> setLayoutHandles;
    setLayoutHandles.clear();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        // The handles are collected in a separate array because Vulkan wants them contiguous,
        // while the owning objects sit behind pointers.
        setLayoutHandles.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(setLayoutHandles.size());
    info.pSetLayouts = setLayoutHandles.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges.size());
    info.pPushConstantRanges = pushConstantRanges.data();
    const VkResult result = vkCreatePipelineLayout(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreatePipelineLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    // The set layouts are released only after the pipeline layout made from them is gone.
    descriptorSetLayouts.clear();
}

// Creates a pool with room for a single set holding the given number of descriptors per type.
// Failure gives a null handle, which the constructor tests before it allocates.
VkDescriptorPool VulkanDescriptorSet::createDescriptorPool(VulkanDevice* device,
                                                           const std::map<VkDescriptorType, uint32_t>& typeCounts,
                                                           bool updateAfterBind) {
    thread_local std::vector<VkDescriptorPoolSize> poolSizes;
    poolSizes.clear();
    for (const auto& [type, count] : typeCounts) {
        poolSizes.push_back({type, count});
    }
    VkDescriptorPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    info.maxSets = 1;
    info.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
    info.pPoolSizes = poolSizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorPool(device->vk, &info, nullptr, &pool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorPool", result);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// Counts the descriptors per type, then creates the layout, the pool and the set in that order.
// Two ranges of 2 and 3 of the same type give one pool entry of 5.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* owner, const RenderDescriptorSetDesc& desc) : device(owner) {
    thread_local std::map<VkDescriptorType, uint32_t> typeCounts;
    typeCounts.clear();
    uint32_t rangeCount = desc.descriptorRangesCount;
    uint32_t variableCount = 0;
    const bool boundless = desc.lastRangeIsBoundless && rangeCount > 0;
    if (boundless) {
        // A boundless range is counted by the size the caller asks for, at least 1, not by the
        // range's own count. That count is the layout's upper limit, which the requested size must
        // not exceed.
        variableCount = std::max(desc.boundlessRangeSize, 1u);
        typeCounts[toVk(desc.descriptorRanges[rangeCount - 1].type)] += variableCount;
        // Keeps the loop below from counting the last range a second time. desc itself is
        // unchanged, so the layout still gets all ranges.
        rangeCount--;
    }
    for (uint32_t r = 0; r < rangeCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        typeCounts[toVk(range.type)] += range.count;
    }
    // A pool size of 0 descriptors is not allowed; count-0 ranges need no space.
    std::erase_if(typeCounts, [](const auto& entry) { return entry.second == 0; });
    (void)InvalidDescriptorType;
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    descriptorPool = createDescriptorPool(device, typeCounts, boundless);
    // Without a pool no set can be allocated. write() ignores calls while the set's handle is
    // null.
    if (descriptorPool == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &setLayout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo = {};
    // Tells Vulkan the actual length of the last binding. Without this structure a variable-length
    // binding would be allocated with length 0.
    if (boundless) {
        variableInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO;
        variableInfo.descriptorSetCount = 1;
        variableInfo.pDescriptorCounts = &variableCount;
        info.pNext = &variableInfo;
    }
    const VkResult result = vkAllocateDescriptorSets(device->vk, &info, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateDescriptorSets", result);
        vk = VK_NULL_HANDLE;
    }
}

// Destroying the pool also frees the set taken from it, so there is no separate free. The GPU must
// be done with the set by then.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
    setLayout.reset();
}

// Common end of the typed setters: finds the binding for the flat index and updates one
// descriptor. Vulkan reads only the pointer that fits the binding's type and ignores the others,
// while acceleration structures arrive through next. A set in use by the GPU may only be changed
// in a boundless range.
void VulkanDescriptorSet::write(uint32_t index, const VkDescriptorBufferInfo* bufferInfo, const VkBufferView* texelView,
                                const VkDescriptorImageInfo* imageInfo, const void* next) {
    assert(index < setLayout->descriptorBindingIndices.size() && "descriptor index outside the set");
    // With NDEBUG the assert is gone, and this test then turns an index outside the tables into a
    // call without effect.
    if (vk == VK_NULL_HANDLE || index >= setLayout->descriptorBindingIndices.size()) {
        return;
    }
    const VkDescriptorSetLayoutBinding& binding = setLayout->setBindings[setLayout->descriptorBindingIndices[index]];
    VkWriteDescriptorSet w = {};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.pNext = next;
    w.dstSet = vk;
    w.dstBinding = binding.binding;
    // The base is the flat index of the range's first descriptor, so the difference counts from 0
    // within the binding.
    w.dstArrayElement = index - setLayout->descriptorIndexBases[index];
    w.descriptorCount = 1;
    w.descriptorType = binding.descriptorType;
    w.pBufferInfo = bufferInfo;
    w.pTexelBufferView = texelView;
    w.pImageInfo = imageInfo;
    vkUpdateDescriptorSets(device->vk, 1, &w, 0, nullptr);
}

// Null leaves the descriptor as it was. A formatted view takes precedence over a structured one,
// and a bufferSize of 0 means up to the end of the buffer.
void VulkanDescriptorSet::setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderBufferFormattedView* formattedView) {
    if (buffer == nullptr) {
        return;
    }
    const VulkanBuffer* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    const uint64_t total = vulkanBuffer->desc.size;
    VkDescriptorBufferInfo info = {};
    info.buffer = vulkanBuffer->vk;
    if (formattedView == nullptr && structuredView != nullptr) {
        // Widened to 64 bits before multiplying, so a large element number cannot overflow.
        // Element 10 with a stride of 16 starts at byte 160.
        info.offset = uint64_t(structuredView->firstElement) * structuredView->structureByteStride;
    }
    // The range never reaches past the buffer's end, also from a structured view's offset.
    const uint64_t available = info.offset < total ? total - info.offset : 0;
    // With that offset in a buffer of 1000 bytes, 840 are available, so a bufferSize of 900 or 0
    // gives 840 and one of 256 stays 256. An offset past the end gives 0 rather than a wrapped,
    // huge number.
    info.range = bufferSize != 0 ? std::min(bufferSize, available) : available;
    const VkBufferView texel =
        formattedView != nullptr ? static_cast<const VulkanBufferFormattedView*>(formattedView)->vk : VK_NULL_HANDLE;
    write(index, &info, formattedView != nullptr ? &texel : nullptr, nullptr, nullptr);
}

// Uses the texture's own full view unless a specific one is passed. layout is written as given and
// not compared with the tracked one, so barriers() must have brought the texture into it when the
// shader reads.
void VulkanDescriptorSet::setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout layout,
                                     const RenderTextureView* view) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo info = {};
    info.imageView = view != nullptr ? static_cast<const VulkanTextureView*>(view)->vk
                                     : static_cast<const VulkanTexture*>(texture)->imageView;
    info.imageLayout = toVk(layout);
    write(index, nullptr, nullptr, &info, nullptr);
}

// Fills only the sampler field, so it belongs on a binding of a pure sampler type.
void VulkanDescriptorSet::setSampler(uint32_t index, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo info = {};
    info.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    write(index, nullptr, nullptr, &info, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t index, const RenderAccelerationStructure* structure) {
    if (structure == nullptr) {
        return;
    }
    VkWriteDescriptorSetAccelerationStructureKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
    info.accelerationStructureCount = 1;
    // Points at the handle inside the structure object, which is enough because the update reads
    // it before write() returns.
    info.pAccelerationStructures = &static_cast<const VulkanAccelerationStructure*>(structure)->vk;
    write(index, nullptr, nullptr, nullptr, &info);
}

// Pipelines.

VulkanPipeline::VulkanPipeline(VulkanDevice* owner, Type pipelineType) : device(owner), type(pipelineType) {}

void VulkanPipeline::setName(const std::string&) {}

RenderPipelineProgram VulkanPipeline::getProgram(const std::string&) const { return {}; }

// Builds the pipeline from one shader and its specialization constants. The shader and the
// pipeline layout must be non-null and alive during this call; Vulkan allows the shader module to
// be destroyed afterwards.
VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* owner, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(owner, Type::COMPUTE) {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < desc.specConstantsCount; i++) {
        // Each constant is a 4-byte value, packed in order: the third one, i = 2, lies at byte 8.
        // The shader finds it by its constant index, not by its position.
        entries.push_back({desc.specConstants[i].index, 4 * i, 4});
        data.push_back(desc.specConstants[i].value);
    }
    // Made only after both vectors are complete, as it stores pointers into them that further
    // growth could invalidate.
    VkSpecializationInfo specialization = {static_cast<uint32_t>(entries.size()), entries.data(), data.size() * 4,
                                           data.data()};
    const VulkanShader* shader = static_cast<const VulkanShader*>(desc.computeShader);
    VkComputePipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = shader->vk;
    info.stage.pName = shader->entryPointName.c_str();
    info.stage.pSpecializationInfo = entries.empty() ? nullptr : &specialization;
    info.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    const VkResult result = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateComputePipelines", result);
        // The destructor skips a null handle, so a failed pipeline can be deleted like any other.
        vk = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

} // namespace ruzid
