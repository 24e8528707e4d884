#pragma once

// Builders that assemble descriptor-set and pipeline-layout descriptions. They copy
// everything they are given (ranges, set descriptions, immutable-sampler arrays), so
// callers may pass temporaries; the pointers inside a produced description stay valid
// until the builder is changed or destroyed. Not thread-safe: one builder, one thread.

#include <cassert>
#include <memory>
#include <vector>

#include "ruzid/render_interface.h"

namespace ruzid {

namespace detail {
// Copies a range's immutable-sampler array into owned storage and points the range at it.
inline void ownImmutableSamplers(RenderDescriptorRange& range,
                                 std::vector<std::unique_ptr<const RenderSampler*[]>>& storage) {
    if (range.immutableSampler == nullptr || range.count == 0) {
        return;
    }
    auto copy = std::make_unique<const RenderSampler*[]>(range.count);
    for (uint32_t i = 0; i < range.count; i++) {
        copy[i] = range.immutableSampler[i];
    }
    range.immutableSampler = copy.get();
    storage.push_back(std::move(copy));
}
} // namespace detail

struct RenderDescriptorSetBuilder {
    std::vector<std::unique_ptr<const RenderSampler*[]>> samplerPointerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t setIndex = 0; // running descriptor index: descriptors added so far

    void begin() {
        samplerPointerArrays.clear();
        descriptorRanges.clear();
        descriptorSetDesc = RenderDescriptorSetDesc();
        setIndex = 0;
        open = true;
    }

    // Returns the flat index of the range's first descriptor.
    uint32_t addRange(const RenderDescriptorRange& range) {
        assert(open && "addRange outside begin/end");
        RenderDescriptorRange stored = range;
        detail::ownImmutableSamplers(stored, samplerPointerArrays);
        descriptorRanges.push_back(stored);
        descriptorSetDesc.descriptorRangesCount++;
        const uint32_t first = setIndex;
        setIndex += range.count;
        return first;
    }

    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::CONSTANT_BUFFER, count, binding, nullptr});
    }
    uint32_t addTexture(uint32_t binding, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::TEXTURE, count, binding, nullptr});
    }
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::READ_WRITE_TEXTURE, count, binding, nullptr});
    }
    uint32_t addSampler(uint32_t binding, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::SAMPLER, count, binding, nullptr});
    }
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler** samplers, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::SAMPLER, count, binding, samplers});
    }
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::STRUCTURED_BUFFER, count, binding, nullptr});
    }
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange({RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, count, binding, nullptr});
    }

    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0) {
        assert(open && "end without begin");
        descriptorSetDesc.descriptorRanges = descriptorRanges.empty() ? nullptr : descriptorRanges.data();
        descriptorSetDesc.descriptorRangesCount = static_cast<uint32_t>(descriptorRanges.size());
        descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
        descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
        open = false;
    }

    std::unique_ptr<RenderDescriptorSet> create(RenderDevice* device) const {
        assert(!open && "create before end");
        return device->createDescriptorSet(descriptorSetDesc);
    }
};

struct RenderPipelineLayoutBuilder {
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<const RenderSampler*[]>> samplerPointerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges; // all ranges of all sets, flat
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<size_t> descriptorRangeIndexPerSet;
    RenderPipelineLayoutDesc layoutDesc;
    bool open = false;

    void begin() {
        pushConstantRanges.clear();
        samplerPointerArrays.clear();
        descriptorRanges.clear();
        descriptorSetDescs.clear();
        descriptorRangeIndexPerSet.clear();
        layoutDesc = RenderPipelineLayoutDesc();
        open = true;
    }

    // Note the argument order (binding, set, size, stages, offset) differs from the
    // record's field order (binding, set, offset, size, stages).
    uint32_t addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags,
                             uint32_t offset = 0) {
        assert(open && "addPushConstant outside begin/end");
        const uint32_t index = static_cast<uint32_t>(pushConstantRanges.size());
        pushConstantRanges.push_back({binding, set, offset, size, stageFlags});
        layoutDesc.pushConstantRangesCount++;
        return index;
    }

    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& setDesc) {
        assert(open && "addDescriptorSet outside begin/end");
        const uint32_t index = static_cast<uint32_t>(descriptorSetDescs.size());
        descriptorRangeIndexPerSet.push_back(descriptorRanges.size());
        descriptorSetDescs.push_back(setDesc);
        for (uint32_t i = 0; i < setDesc.descriptorRangesCount; i++) {
            RenderDescriptorRange stored = setDesc.descriptorRanges[i];
            detail::ownImmutableSamplers(stored, samplerPointerArrays);
            descriptorRanges.push_back(stored);
        }
        layoutDesc.descriptorSetDescsCount++;
        return index;
    }

    uint32_t addDescriptorSet(const RenderDescriptorSetBuilder& setBuilder) {
        return addDescriptorSet(setBuilder.descriptorSetDesc);
    }

    void end() {
        assert(open && "end without begin");
        layoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
        layoutDesc.pushConstantRangesCount = static_cast<uint32_t>(pushConstantRanges.size());
        layoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
        layoutDesc.descriptorSetDescsCount = static_cast<uint32_t>(descriptorSetDescs.size());
        // The flat range array may have moved while sets were added, so the set
        // descriptions are pointed into it only now.
        for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
            RenderDescriptorSetDesc& set = descriptorSetDescs[i];
            set.descriptorRanges =
                set.descriptorRangesCount > 0 ? &descriptorRanges[descriptorRangeIndexPerSet[i]] : nullptr;
        }
        open = false;
    }

    std::unique_ptr<RenderPipelineLayout> create(RenderDevice* device) const {
        assert(!open && "create before end");
        return device->createPipelineLayout(layoutDesc);
    }
};

// A descriptor set together with the builder that described it; renderer classes
// derive from it and keep the indices addRange returned.
struct RenderDescriptorSetBase {
    RenderDescriptorSetBuilder builder;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;

    RenderDescriptorSet* get() const { return descriptorSet.get(); }
};

} // namespace ruzid
