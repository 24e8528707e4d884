/*
 * Lends out framebuffer changes and keeps them for reuse. A request first looks for an idle entry
 * of the same type, rounded size and colour format, and otherwise builds one with its two textures
 * and two descriptor sets. Release and reset only clear the used flag, so an entry keeps its id,
 * textures and sets for the next request that fits.
 */
#include "hle/ve64_framebuffer_change.h"

namespace VE64 {

namespace {

// Adds 31, then clears the low five bits: 1 gives 32, 32 stays 32, 33 gives 64 and 0 stays 0.
uint32_t roundUp32(uint32_t value) { return (value + 31u) & ~31u; }

} // namespace

ruzid::RenderFormat FramebufferChange::colorFormat(bool usesHDR) {
    return usesHDR ? ruzid::RenderFormat::R16G16B16A16_UNORM : ruzid::RenderFormat::R8G8B8A8_UNORM;
}

FramebufferChange& FramebufferChangePool::use(RenderWorker* worker, FramebufferChange::Type type, uint32_t width,
                                              uint32_t height, bool usesHDR) {
    width = roundUp32(width);
    height = roundUp32(height);
    for (auto& [id, change] : changes) {
        // A colour change made for the other precision has the wrong pixel format.
        const bool formatMatches = type == FramebufferChange::Type::Depth || change.usesHDR == usesHDR;
        // Sizes must match exactly after rounding, so a larger idle entry is passed over and a new
        // one is made.
        if (!change.used && change.type == type && change.width == width && change.height == height && formatMatches) {
            change.used = true;
            return change;
        }
    }

    const uint64_t id = nextId++;
    // Adding to a std::map moves no existing node, so references handed out earlier stay valid.
    FramebufferChange& change = changes[id];
    change.id = id;
    change.type = type;
    change.width = width;
    change.height = height;
    change.usesHDR = usesHDR;
    change.used = true;

    ruzid::RenderDevice* device = worker->device;
    const ruzid::RenderTextureFlags flags =
        ruzid::RenderTextureFlag::STORAGE | ruzid::RenderTextureFlag::UNORDERED_ACCESS;
    const ruzid::RenderFormat pixelFormat = type == FramebufferChange::Type::Depth
                                                ? ruzid::RenderFormat::R32_FLOAT
                                                : FramebufferChange::colorFormat(usesHDR);
    change.pixelTexture =
        device->createTexture(ruzid::RenderTextureDesc::Texture2D(width, height, 1, pixelFormat, flags));
    change.booleanTexture = device->createTexture(
        ruzid::RenderTextureDesc::Texture2D(width, height, 1, ruzid::RenderFormat::R8_UINT, flags));

    // The sets refer to textures the change owns. The pixel texture fills both the colour and the
    // depth slot, so one set serves either type.
    change.drawDescriptorSet = std::make_unique<FramebufferDrawChangesDescriptorSet>(device);
    ruzid::RenderDescriptorSet* draw = change.drawDescriptorSet->get();
    draw->setTexture(change.drawDescriptorSet->gColor, change.pixelTexture.get(),
                     ruzid::RenderTextureLayout::SHADER_READ);
    draw->setTexture(change.drawDescriptorSet->gDepth, change.pixelTexture.get(),
                     ruzid::RenderTextureLayout::SHADER_READ);
    draw->setTexture(change.drawDescriptorSet->gBoolean, change.booleanTexture.get(),
                     ruzid::RenderTextureLayout::SHADER_READ);

    // The same textures bound as shader outputs, which need the GENERAL layout for storage writes.
    change.readDescriptorSet = std::make_unique<FramebufferReadChangesDescriptorChangesSet>(device);
    ruzid::RenderDescriptorSet* read = change.readDescriptorSet->get();
    read->setTexture(change.readDescriptorSet->gOutputChangeColor, change.pixelTexture.get(),
                     ruzid::RenderTextureLayout::GENERAL);
    read->setTexture(change.readDescriptorSet->gOutputChangeDepth, change.pixelTexture.get(),
                     ruzid::RenderTextureLayout::GENERAL);
    read->setTexture(change.readDescriptorSet->gOutputChangeBoolean, change.booleanTexture.get(),
                     ruzid::RenderTextureLayout::GENERAL);
    return change;
}

FramebufferChange* FramebufferChangePool::get(uint64_t id) {
    auto it = changes.find(id);
    return it != changes.end() ? &it->second : nullptr;
}

void FramebufferChangePool::release(uint64_t id) {
    if (FramebufferChange* change = get(id)) {
        // Nothing here waits for the GPU; the next matching request may get this entry at once, so
        // the caller must be finished with its contents.
        change->used = false;
    }
}

void FramebufferChangePool::reset() {
    for (auto& [id, change] : changes) {
        change.used = false;
    }
}

} // namespace VE64
