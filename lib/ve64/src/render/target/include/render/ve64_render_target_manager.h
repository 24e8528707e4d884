// The caches between the framebuffer tracking and the GPU: the render-target manager
// maps a console framebuffer (address, width, pixel size, kind) to the one target that
// stands for it and lets a caller redirect a key to another target for a while; the
// framebuffer manager keeps one GPU framebuffer per pair of colour and depth target.
// Both look entries up by the 64-bit hash of the key's bytes alone: keys whose hashes
// collide share one entry.
//
// Threads: no locks. Each instance is used by one thread at a time; the renderer's
// queues serialise the threads that share one.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "render/ve64_render_target.h"

namespace VE64 {

struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t type = 0; // Framebuffer::Type

    RenderTargetKey() = default;
    RenderTargetKey(uint32_t address, uint32_t width, uint32_t siz, Framebuffer::Type type);
    uint64_t hash() const;
    bool isEmpty() const { return width == 0 || type == 0; }
};
static_assert(sizeof(RenderTargetKey) == 16);

class RenderTargetManager {
public:
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget*> overrides; // not owned
    ruzid::RenderMultisampling multisampling;
    bool usesHDR = false;

    // For targets created from now on; existing targets keep theirs.
    void setMultisampling(const ruzid::RenderMultisampling& multisampling);
    void setUsesHDR(bool usesHDR);
    // The override for the key unless ignoreOverrides, else the manager's own target,
    // created (empty, without a texture) on first use. Never null.
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    // Destroys the manager's own targets; overrides stay.
    void destroyAll();
};

struct RenderFramebufferKey {
    RenderTargetKey colorTargetKey;
    RenderTargetKey depthTargetKey; // all zero without a depth target
    uint32_t discriminator = 0;

    uint64_t hash() const;
};
static_assert(sizeof(RenderFramebufferKey) == 36);

struct RenderFramebufferStorage {
    RenderFramebufferKey key;
    RenderTarget* colorTarget = nullptr; // not owned; may be null
    RenderTarget* depthTarget = nullptr; // not owned; may be null
    std::unique_ptr<ruzid::RenderFramebuffer> framebuffer;
    // The same attachments with depth read-only; only with a depth target.
    std::unique_ptr<ruzid::RenderFramebuffer> depthReadFramebuffer;
    uint64_t colorTargetRevision = 0;
    uint64_t depthTargetRevision = 0;

    void setup(ruzid::RenderDevice* device, const RenderFramebufferKey& key, RenderTarget* colorTarget,
               RenderTarget* depthTarget);
};

class RenderFramebufferManager {
public:
    explicit RenderFramebufferManager(ruzid::RenderDevice* device);

    // The storage for the key, its framebuffers made on first use. An existing storage
    // comes back unchanged whatever targets are passed: callers drop stale storages
    // with destroyAllWithRenderTarget when a target's texture is recreated.
    RenderFramebufferStorage* get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                  RenderTarget* depthTarget);
    void destroyAll();
    // Removes every storage that uses the target as colour or depth target.
    void destroyAllWithRenderTarget(const RenderTarget* target);

    ruzid::RenderDevice* device = nullptr;
    std::unordered_map<uint64_t, RenderFramebufferStorage> storages;
};

} // namespace VE64
