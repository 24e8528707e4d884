// Framebuffer changes: a texture pair holding framebuffer pixels converted from RDRAM
// and a flag per pixel that changed, with the descriptor sets that bind them; and the
// pool that hands them out by id and reuses their textures from frame to frame.
// A pool belongs to one thread at a time (its owner's); it has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_render_worker.h"
#include "ruzid/render_interface.h"

namespace VE64 {

struct FramebufferChange {
    enum class Type : uint32_t { Color = 0, Depth = 1 };

    uint64_t id = 0;
    Type type = Type::Color;
    uint32_t width = 0; // multiples of 32
    uint32_t height = 0;
    bool usesHDR = false; // the colour format the pixel texture was made with
    std::unique_ptr<ruzid::RenderTexture> pixelTexture;
    std::unique_ptr<ruzid::RenderTexture> booleanTexture;
    std::unique_ptr<FramebufferDrawChangesDescriptorSet> drawDescriptorSet;
    std::unique_ptr<FramebufferReadChangesDescriptorChangesSet> readDescriptorSet;
    bool used = false;

    // The render targets' colour format: 16 bits per channel with high precision.
    static ruzid::RenderFormat colorFormat(bool usesHDR);
};

class FramebufferChangePool {
public:
    // A change not in use with this type, size (rounded up to multiples of 32) and,
    // for colour, this colour format; the lowest id first. Otherwise a new entry with
    // its textures and sets created on the worker's device.
    FramebufferChange& use(RenderWorker* worker, FramebufferChange::Type type, uint32_t width, uint32_t height,
                           bool usesHDR);
    FramebufferChange* get(uint64_t id);
    // Unknown ids are ignored.
    void release(uint64_t id);
    // Every entry back to unused; nothing is destroyed.
    void reset();

    uint64_t nextId = 1;
    std::map<uint64_t, FramebufferChange> changes;
};

} // namespace VE64
