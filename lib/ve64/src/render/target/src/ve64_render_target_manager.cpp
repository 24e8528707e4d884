/*
 * Finds or creates render targets by hashed key, and caches the GPU framebuffers that pair a
 * colour with a depth target. The target manager owns its targets, while framebuffer entries only
 * point at them, so entries using a target must go before that target does. Entries are looked up
 * by hash alone.
 */
#include "render/ve64_render_target_manager.h"

#include <xxhash.h>

namespace VE64 {

RenderTargetKey::RenderTargetKey(uint32_t address_, uint32_t width_, uint32_t siz_, Framebuffer::Type type_)
    : address(address_), width(width_), siz(siz_), type(uint32_t(type_)) {}

// Hashes the object's raw bytes, so equal keys must match in every byte, padding included.
uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

uint64_t RenderFramebufferKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

// Affects targets created from now on; existing ones keep the setting they were constructed with.
void RenderTargetManager::setMultisampling(const ruzid::RenderMultisampling& multisampling_) {
    multisampling = multisampling_;
}

void RenderTargetManager::setUsesHDR(bool usesHDR_) { usesHDR = usesHDR_; }

// An override wins unless ignoreOverrides is set. Otherwise the target is created on first
// request, still without textures, so the caller has to resize it before use. The pointer stays
// owned by the manager and is valid until destroyAll.
RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    const uint64_t h = key.hash();
    if (!ignoreOverrides) {
        auto it = overrides.find(h);
        if (it != overrides.end()) {
            return it->second;
        }
    }
    std::unique_ptr<RenderTarget>& target = targets[h];
    if (target == nullptr) {
        target = std::make_unique<RenderTarget>(key.address, Framebuffer::Type(key.type), multisampling, usesHDR);
    }
    return target.get();
}

// The target is not owned: remove the override before destroying it.
void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    overrides[key.hash()] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) { overrides.erase(key.hash()); }

// Frees the owned targets only; overrides stay registered.
void RenderTargetManager::destroyAll() { targets.clear(); }

void RenderFramebufferStorage::setup(ruzid::RenderDevice* device, const RenderFramebufferKey& key_,
                                     RenderTarget* colorTarget_, RenderTarget* depthTarget_) {
    key = key_;
    colorTarget = colorTarget_;
    depthTarget = depthTarget_;
    // Notes which textures the framebuffers are built from; a target's later revision differs once
    // its texture is recreated.
    colorTargetRevision = colorTarget != nullptr ? colorTarget->textureRevision : 0;
    depthTargetRevision = depthTarget != nullptr ? depthTarget->textureRevision : 0;

    const ruzid::RenderTexture* colorTexture = colorTarget != nullptr ? colorTarget->texture.get() : nullptr;
    ruzid::RenderFramebufferDesc desc;
    desc.colorAttachments = &colorTexture;
    desc.colorAttachmentsCount = colorTexture != nullptr ? 1 : 0;
    desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    framebuffer = device->createFramebuffer(desc);
    if (desc.depthAttachment != nullptr) {
        // The second framebuffer has the same attachments but read-only depth, and exists only
        // when there is a depth target.
        desc.depthAttachmentReadOnly = true;
        depthReadFramebuffer = device->createFramebuffer(desc);
    } else {
        depthReadFramebuffer.reset();
    }
}

RenderFramebufferManager::RenderFramebufferManager(ruzid::RenderDevice* device_) : device(device_) {}

RenderFramebufferStorage* RenderFramebufferManager::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                        RenderTarget* depthTarget) {
    RenderFramebufferStorage& storage = storages[key.hash()];
    // Both are null only in an entry the lookup has just inserted. On a later hit the targets
    // passed in are not looked at.
    if (storage.framebuffer == nullptr && storage.depthReadFramebuffer == nullptr) {
        storage.setup(device, key, colorTarget, depthTarget);
    }
    return &storage;
}

void RenderFramebufferManager::destroyAll() { storages.clear(); }

// Matches by pointer in either role, without dereferencing the target.
void RenderFramebufferManager::destroyAllWithRenderTarget(const RenderTarget* target) {
    std::erase_if(storages, [target](const auto& entry) {
        return entry.second.colorTarget == target || entry.second.depthTarget == target;
    });
}

} // namespace VE64
