// Metal descriptor sets as argument buffers, their layouts and pipeline layouts.

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

namespace {

// Turns a descriptor set description into a Metal argument buffer and fills that buffer as
// resources are bound. The layout builds two tables keyed by flat descriptor index, a list of
// bindings sorted by number, and the argument encoder whose encoded length sizes the buffer. The
// buffer, texture and sampler setters all end in setDescriptor, which turns the flat index into an
// argument id through those tables and then writes a 64-bit word or calls the encoder, as the
// device's flags decide. Those flags must be settled before a set is built, because the
// constructor already acts on them.
enum class DescriptorKind { NONE, POINTER, TEXTURE, SAMPLER, ACCELERATION_STRUCTURE };

DescriptorKind kindOf(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return DescriptorKind::POINTER;
    // Formatted buffers count as textures because setBuffer hands over the texture of their view,
    // not the buffer itself.
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return DescriptorKind::TEXTURE;
    case RenderDescriptorRangeType::SAMPLER:
        return DescriptorKind::SAMPLER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return DescriptorKind::ACCELERATION_STRUCTURE;
    case RenderDescriptorRangeType::UNKNOWN:
        return DescriptorKind::NONE;
    }
    return DescriptorKind::NONE;
}

// The binding number becomes the argument index, so shader ids and binding numbers must agree. An
// arrayLength of 0 marks a single argument rather than an array.
papple::ArgumentDescriptor argumentFor(const RenderDescriptorRange& range, uint32_t arrayLength) {
    papple::ArgumentDescriptor argument;
    argument.dataType = static_cast<uint32_t>(mapDataType(range.type));
    argument.index = range.binding;
    argument.arrayLength = arrayLength;
    switch (range.type) {
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        argument.textureType = papple::TextureTypeTextureBuffer;
        break;
    case RenderDescriptorRangeType::TEXTURE:
        argument.textureType = static_cast<uint32_t>(mtl::TextureType::Type2D);
        break;
    default:
        break;
    }
    return argument;
}

MetalDescriptorSetLayout::DescriptorSetLayoutBinding layoutBinding(const RenderDescriptorRange& range) {
    MetalDescriptorSetLayout::DescriptorSetLayoutBinding binding;
    binding.binding = range.binding;
    binding.descriptorCount = range.count;
    binding.descriptorType = range.type;
    // The layout stores plain pointers to the sampler states and takes no reference, so the
    // caller's immutable samplers must outlive the layout and the sets built from it.
    if (range.immutableSampler != nullptr && range.count > 0) {
        for (uint32_t i = 0; i < range.count; i++) {
            binding.immutableSamplers.push_back(
                static_cast<const MetalSampler*>(range.immutableSampler[i])->state.get());
        }
    }
    return binding;
}

// Each argument id owns one 8-byte word: id 3 at offset 0 covers bytes 24 to 31, so the buffer
// must hold at least 32 bytes. The bound is checked by assert alone, so a build with NDEBUG relies
// on the caller for it.
void writeArgumentWord(const papple::Ref<papple::Buffer>& buffer, uint64_t offset, uint32_t id, uint64_t value) {
    assert(offset + uint64_t(id) * 8 + 8 <= buffer->length());
    std::memcpy(static_cast<uint8_t*>(buffer->contents()) + offset + uint64_t(id) * 8, &value, sizeof(value));
}

} // namespace

uint32_t metalUnboundedArrayLength(const papple::Device& device) {
    return device.supportsFamily(papple::GpuFamily::Apple3) || device.supportsFamily(papple::GpuFamily::Apple7) ? 16384
                                                                                                                : 8192;
}

// Flat indices follow the order in which the ranges were declared, while bindings and encoder
// arguments follow binding order. The two tables are therefore filled before the sort, from the
// caller's own array.
MetalDescriptorSetLayout::MetalDescriptorSetLayout(MetalDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner), bindingToIndex(MaxBindings, NoBinding) {
    papple::AutoreleasePool pool;
    const uint32_t rangeCount = desc.descriptorRangesCount;
    const bool boundless = desc.lastRangeIsBoundless && rangeCount > 0;
    descriptorIndexBases.reserve(rangeCount + (boundless ? desc.boundlessRangeSize : 0));
    descriptorBindingIndices.reserve(descriptorIndexBases.capacity());

    for (uint32_t r = 0; r < rangeCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        // The boundless range takes as many flat indices as it may hold, so every index
        // a caller may write has a table entry.
        const uint32_t entries =
            (boundless && r + 1 == rangeCount) ? std::max(range.count, desc.boundlessRangeSize) : range.count;
        // All entries of a range share the flat index of its first descriptor. Ranges {binding 0,
        // count 1} and {binding 4, count 3} give bases 0, 1, 1, 1 and bindings 0, 4, 4, 4.
        const uint32_t base = static_cast<uint32_t>(descriptorIndexBases.size());
        for (uint32_t i = 0; i < entries; i++) {
            descriptorIndexBases.push_back(base);
            descriptorBindingIndices.push_back(range.binding);
        }
    }

    // A copy is sorted so that the caller's array stays as it was and gaps between binding numbers
    // can be filled in one forward pass.
    std::vector<RenderDescriptorRange> sorted(desc.descriptorRanges, desc.descriptorRanges + rangeCount);
    std::sort(sorted.begin(), sorted.end(),
              [](const RenderDescriptorRange& a, const RenderDescriptorRange& b) { return a.binding < b.binding; });
    // The boundless range is handled apart, as the last one in sorted order. The tables above
    // treat the last declared range as boundless, so that range must also carry the highest
    // binding number.
    const uint32_t boundedCount = boundless ? rangeCount - 1 : rangeCount;
    uint32_t nextId = 0;
    for (uint32_t r = 0; r < boundedCount; r++) {
        const RenderDescriptorRange& range = sorted[r];
        assert(range.binding < MaxBindings && "binding numbers are below 128");
        descriptorCount += range.count;
        // This stores the position in setBindings, so it has to be read before the push_back on
        // the next line.
        bindingToIndex[range.binding] = static_cast<uint32_t>(setBindings.size());
        setBindings.push_back(layoutBinding(range));
        // Unused binding numbers get pointer placeholders, which keeps the argument list free of
        // holes. With single descriptors at bindings 0 and 3, ids 1 and 2 are filled here and
        // nextId then becomes 4.
        for (uint32_t id = nextId; id < range.binding; id++) {
            papple::ArgumentDescriptor placeholder;
            placeholder.dataType = static_cast<uint32_t>(mtl::DataType::Pointer);
            placeholder.index = id;
            argumentDescriptors.push_back(placeholder);
        }
        argumentDescriptors.push_back(argumentFor(range, range.count >= 2 ? range.count : 0));
        nextId = std::max(nextId, range.binding) + 1;
    }
    if (boundless) {
        const RenderDescriptorRange& range = sorted.back();
        assert(range.binding < MaxBindings && "binding numbers are below 128");
        // A boundless range adds one to descriptorCount whatever its size. The encoder array gets
        // the device's limit as its length, not boundlessRangeSize.
        descriptorCount += 1;
        bindingToIndex[range.binding] = static_cast<uint32_t>(setBindings.size());
        setBindings.push_back(layoutBinding(range));
        argumentDescriptors.push_back(argumentFor(range, metalUnboundedArrayLength(*device->mtl)));
    }
    // The encoder is created last because it needs the complete argument list.
    argumentEncoder = device->mtl->newArgumentEncoder(argumentDescriptors);
}

// The offset steps through whole bindings in sorted order, not through the elements of one array.
// An unknown binding, or a position past the end, gives nullptr, which callers must test for.
const MetalDescriptorSetLayout::DescriptorSetLayoutBinding*
MetalDescriptorSetLayout::getBinding(uint32_t binding, uint32_t offset) const {
    if (binding >= MaxBindings || bindingToIndex[binding] == NoBinding) {
        return nullptr;
    }
    const size_t position = size_t(bindingToIndex[binding]) + offset;
    return position < setBindings.size() ? &setBindings[position] : nullptr;
}

MetalDescriptorSet::MetalDescriptorSet(MetalDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner), setLayout(std::make_unique<MetalDescriptorSetLayout>(owner, desc)) {
    const size_t n = setLayout->descriptorIndexBases.size();
    // No residency set is made: residency sets are switched off on this device.
    argumentEncoder = setLayout->argumentEncoder.get();
    // The length is rounded up to a multiple of 256: 264 bytes become 512, and 256 stay 256.
    const uint64_t length = (argumentEncoder->encodedLength() + 255) / 256 * 256;
    argumentBuffer = device->mtl->newBuffer(length, 0);
    // The encoder needs its target buffer before bindImmutableSamplers runs, since without tier 2
    // that method writes through the encoder.
    if (!device->argumentBuffersTier2) {
        argumentEncoder->setArgumentBuffer(argumentBuffer, argumentBufferOffset);
    }
    bindImmutableSamplers();
    // There is one record per flat index, including every index a boundless range may use.
    // setDescriptor checks its index against this size.
    descriptors.resize(n);
}

// Array elements take consecutive ids, so three samplers at binding 4 go to ids 4, 5 and 6. This
// runs once, from the constructor, and leaves the descriptor records alone.
void MetalDescriptorSet::bindImmutableSamplers() {
    for (const auto& binding : setLayout->setBindings) {
        for (size_t i = 0; i < binding.immutableSamplers.size(); i++) {
            const uint32_t id = binding.binding + static_cast<uint32_t>(i);
            papple::SamplerState* sampler = binding.immutableSamplers[i];
            if (device->argumentBuffersTier2) {
                writeArgumentWord(argumentBuffer, argumentBufferOffset, id, sampler->gpuResourceID());
            } else {
                // The encoder takes shared ownership; the layout's sampler outlives the set.
                argumentEncoder->setSamplerState(papple::Ref<papple::SamplerState>(papple::Ref<void>(), sampler), id);
            }
        }
    }
}

RenderDescriptorRangeType MetalDescriptorSet::getDescriptorType(uint32_t binding) const {
    const auto* layoutBinding = setLayout->getBinding(binding);
    return layoutBinding != nullptr ? layoutBinding->descriptorType : RenderDescriptorRangeType::UNKNOWN;
}

// Common end point of the setters. The type comes from the layout, not from the caller, so the
// descriptor must have the field filled that this type reads. A null descriptor changes only the
// record: the resource reference is dropped and the words in the argument buffer stay as they
// were.
void MetalDescriptorSet::setDescriptor(uint32_t index, const Descriptor* descriptor) {
    assert(index < descriptors.size() && "descriptor index within the set");
    const uint32_t base = setLayout->descriptorIndexBases[index];
    const uint32_t binding = setLayout->descriptorBindingIndices[index];
    // With bases 0, 1, 1, 1 and bindings 0, 4, 4, 4, flat index 2 gives 4 + (2 - 1) = 5.
    const uint32_t id = binding + (index - base);
    const RenderDescriptorRangeType type = getDescriptorType(binding);
    const DescriptorKind kind = kindOf(type);

    DescriptorRecord& record = descriptors[index];
    // Sampler slots store nothing in record.resource, so there is no reference to drop for them.
    if (kind != DescriptorKind::SAMPLER) {
        record.resource.reset();
    }
    if (descriptor != nullptr) {
        switch (kind) {
        case DescriptorKind::POINTER:
            if (device->metal3ArgumentBuffers) {
                writeArgumentWord(argumentBuffer, argumentBufferOffset, id,
                                  descriptor->buffer->gpuAddress() + descriptor->offset);
            } else {
                argumentEncoder->setBuffer(descriptor->buffer, descriptor->offset, id);
            }
            // The argument buffer holds only an address or id, which keeps nothing alive, so the
            // record holds a reference until the slot is set again.
            record.resource = descriptor->buffer;
            break;
        case DescriptorKind::SAMPLER:
            if (device->argumentBuffersTier2) {
                writeArgumentWord(argumentBuffer, argumentBufferOffset, id, descriptor->sampler->gpuResourceID());
            } else {
                argumentEncoder->setSamplerState(descriptor->sampler, id);
            }
            break;
        case DescriptorKind::TEXTURE:
            if (device->argumentBuffersTier2) {
                writeArgumentWord(argumentBuffer, argumentBufferOffset, id, descriptor->texture->gpuResourceID());
            } else {
                argumentEncoder->setTexture(descriptor->texture, id);
            }
            record.resource = descriptor->texture;
            break;
        case DescriptorKind::ACCELERATION_STRUCTURE:
        case DescriptorKind::NONE:
            break;
        }
        // Managed storage has separate CPU and GPU copies, so Metal must be told of CPU writes
        // before the GPU can see them.
        if (argumentBuffer->storageMode() == papple::StorageMode::Managed) {
            argumentBuffer->didModifyRange(argumentBufferOffset, argumentBuffer->length());
        }
    }
    record.type = type;
}

// The size argument is ignored. A formatted view takes precedence over a structured one and
// supplies a texture instead of a buffer, so it belongs with a formatted range in the layout.
void MetalDescriptorSet::setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t,
                                   const RenderBufferStructuredView* structuredView,
                                   const RenderBufferFormattedView* formattedView) {
    if (buffer == nullptr) {
        setDescriptor(index, nullptr);
        return;
    }
    Descriptor descriptor;
    if (formattedView != nullptr) {
        descriptor.texture = static_cast<const MetalBufferFormattedView*>(formattedView)->texture;
    } else {
        descriptor.buffer = static_cast<const MetalBuffer*>(buffer)->mtl;
        if (structuredView != nullptr) {
            // The view's start is turned from elements into bytes: a stride of 16 and first
            // element 10 give offset 160.
            descriptor.offset = structuredView->structureByteStride * structuredView->firstElement;
        }
    }
    setDescriptor(index, &descriptor);
}

// A view replaces the texture it was made from, but the texture must still be passed: a null
// texture clears the slot even when a view is given.
void MetalDescriptorSet::setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    if (texture == nullptr) {
        setDescriptor(index, nullptr);
        return;
    }
    Descriptor descriptor;
    descriptor.texture = textureView != nullptr ? static_cast<const MetalTextureView*>(textureView)->mtl
                                                : static_cast<const MetalTexture*>(texture)->mtl;
    setDescriptor(index, &descriptor);
}

void MetalDescriptorSet::setSampler(uint32_t index, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        setDescriptor(index, nullptr);
        return;
    }
    Descriptor descriptor;
    descriptor.sampler = static_cast<const MetalSampler*>(sampler)->state;
    setDescriptor(index, &descriptor);
}

// Does nothing, in line with setDescriptor, which writes no argument for acceleration structures,
// and with the device, which reports no ray tracing.
void MetalDescriptorSet::setAccelerationStructure(uint32_t, const RenderAccelerationStructure*) {}

// The push constant ranges are copied, so the description may go away afterwards. Of the
// descriptor sets only their number is kept, and the device is not stored.
MetalPipelineLayout::MetalPipelineLayout(MetalDevice*, const RenderPipelineLayoutDesc& desc)
    : pushConstantRanges(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount),
      setCount(desc.descriptorSetDescsCount) {}

} // namespace ruzid
