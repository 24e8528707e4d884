// A render target: the GPU image that stands for one console framebuffer (an RDRAM
// address and a kind, colour or depth) at the resolution the renderer draws at, with
// everything that moves pixels into and out of it: the resolved copy of a
// multisampled target, the downsampled copy, framebuffers and descriptor sets. Derived
// objects are made on first use and released whenever the texture is recreated.
//
// Threads: a target is used by one thread at a time (the workload thread records
// frames, the present thread presents); nothing here locks. Every recording call
// records into the worker's open command list and creates objects on its device.
#pragma once

#include <cstdint>
#include <memory>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_change.h"
#include "render/ve64_descriptor_sets.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "ruzid/render_interface.h"

namespace VE64 {

struct RenderTarget {
    // The largest side a target may have, in pixels.
    static constexpr uint32_t MaxDimension = 16384;

    std::unique_ptr<ruzid::RenderTexture> texture;
    std::unique_ptr<ruzid::RenderTexture> resolvedTexture; // multisampled colour targets only
    std::unique_ptr<ruzid::RenderTextureView> textureView;
    std::unique_ptr<ruzid::RenderTextureView> resolvedTextureView;
    std::unique_ptr<ruzid::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;          // 0: none made
    std::unique_ptr<ruzid::RenderTexture> dummyTexture; // colour attachment beside a depth texture
    std::unique_ptr<ruzid::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<ruzid::RenderFramebuffer> resolveFramebuffer;
    ruzid::RenderMultisampling multisampling;
    ruzid::RenderFormat format = ruzid::RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> targetCopyDescSet;
    std::unique_ptr<TextureCopyDescriptorSet> tileCopyDescSet; // made by the framebuffer code
    std::unique_ptr<TextureCopyDescriptorSet> resolveDescSet;
    std::unique_ptr<BoxFilterDescriptorSet> filterDescSet;
    std::unique_ptr<FramebufferWriteDescriptorTextureSet> fbWriteDescSet; // made by the framebuffer code
    uint32_t addressForName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t textureRevision = 0; // +1 on every creation of `texture`
    Framebuffer::Type type = Framebuffer::Type::None;
    hlslpp::float2 resolutionScale = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool resolvedTextureDirty = false;
    bool usesHDR = false;

    // Stores the values; creates no GPU object.
    RenderTarget(uint32_t addressForName, Framebuffer::Type type, const ruzid::RenderMultisampling& multisampling,
                 bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Releases every GPU object; size, revision, scale and flags stay.
    void releaseTextures();
    // Grows the target to at least the size given; true when the texture was recreated
    // (and every derived object released). A target never shrinks.
    bool resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight);
    // (Re)create `texture` at exactly this size.
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);
    // Each makes its object only when it is missing.
    void setupDummy(RenderWorker* worker);
    void setupColorFramebuffer(RenderWorker* worker);
    void setupResolveFramebuffer(RenderWorker* worker);
    void setupDepthFramebuffer(RenderWorker* worker);

    static ruzid::RenderFormat colorBufferFormat(bool usesHDR);
    static ruzid::RenderFormat depthBufferFormat();

    // Converts a rectangle (target pixels) of a depth source into this colour target or
    // of a colour source into this depth target. Both targets must cover the same
    // framebuffer at the same scale; two targets of one kind are a programming error.
    void copyFromTarget(RenderWorker* worker, RenderTarget* src, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height, const ShaderLibrary* shaderLibrary);
    void markForResolve();
    // Resolves a multisampled source into this single-sample target and takes the
    // source's scale, downsample multiplier and misalignment.
    void resolveFromTarget(RenderWorker* worker, RenderTarget* src, const ShaderLibrary* shaderLibrary);
    // Draws the resolve shader over the rectangle into the resolved texture (or, on a
    // single-sample target, into `texture`), reading what the set binds.
    void recordRasterResolve(RenderWorker* worker, const TextureCopyDescriptorSet* srcDescriptorSet, uint32_t x,
                             uint32_t y, uint32_t width, uint32_t height, const ShaderLibrary* shaderLibrary);
    // Draws the pixels the change flags (width × height console pixels, starting at
    // console row rowStart) into the target at its resolution scale.
    void copyFromChanges(RenderWorker* worker, const FramebufferChange& fbChange, uint32_t width, uint32_t height,
                         uint32_t rowStart, const ShaderLibrary* shaderLibrary);
    void clearColorTarget(RenderWorker* worker);
    void clearDepthTarget(RenderWorker* worker);
    // Resolves when needed, then box-filters by `downsampleMultiplier` into
    // `downsampledTexture`.
    void downsampleTarget(RenderWorker* worker, const ShaderLibrary* shaderLibrary);
    // Resolves `texture` into `resolvedTexture` when it was drawn since the last resolve.
    void resolveTarget(RenderWorker* worker, const ShaderLibrary* shaderLibrary);

    ruzid::RenderTexture* getResolvedTexture() const;
    ruzid::RenderTextureView* getResolvedTextureView() const;
    bool usesResolve() const { return resolvedTexture != nullptr; }
    bool isEmpty() const { return texture == nullptr; }

    // The target size for a framebuffer of w × h console pixels at scale s, each side
    // in 1..MaxDimension, and the horizontal misalignment of the scaled image.
    static void computeScaledSize(uint32_t width, uint32_t height, hlslpp::float2 scale, uint32_t& scaledWidth,
                                  uint32_t& scaledHeight, uint32_t& misalignmentX);
    // The scale with its horizontal part adjusted so that width × scale is an even
    // whole number; a width of 0 leaves the scale as it is.
    static hlslpp::float2 computeFixedResolutionScale(uint32_t width, hlslpp::float2 scale);

private:
    void setupTexture(RenderWorker* worker, uint32_t width, uint32_t height, ruzid::RenderFormat format,
                      ruzid::RenderTextureFlags flags, const char* namePrefix);
};

} // namespace VE64
