// Helpers both queue threads use on render targets.
#pragma once

#include <algorithm>

#include "hle/ve64_framebuffer.h"
#include "render/ve64_render_target.h"
#include "render/ve64_render_target_manager.h"

namespace VE64::queue_detail {

// The manager's own target for the key when it exists and has a texture; never creates
// one and never sees an override.
inline RenderTarget* existingTarget(RenderTargetManager& manager, const RenderTargetKey& key) {
    const auto it = manager.targets.find(key.hash());
    return it != manager.targets.end() && !it->second->isEmpty() ? it->second.get() : nullptr;
}

// When the framebuffer was last written as the other kind, copies that target into this
// one over the last write (target pixels) and forgets the write.
inline void loadOtherKind(RenderWorker* worker, RenderTargetManager& manager, Framebuffer& fb, RenderTarget* target,
                          Framebuffer::Type type, const ShaderLibrary* library) {
    if (target == nullptr || target->isEmpty() || !fb.isLastWriteDifferent(type)) {
        return;
    }
    RenderTarget* source =
        existingTarget(manager, RenderTargetKey(fb.addressStart, fb.width, fb.siz, fb.lastWriteType));
    if (source != nullptr) {
        const FixedRect& r = fb.lastWriteRect;
        const uint32_t x = uint32_t(std::max(r.left(false), 0));
        const uint32_t y = uint32_t(std::max(r.top(false), 0));
        const uint32_t right = std::min({uint32_t(std::max(r.right(true), 0)), target->width, source->width});
        const uint32_t bottom = std::min({uint32_t(std::max(r.bottom(true), 0)), target->height, source->height});
        if (right > x && bottom > y) {
            target->copyFromTarget(worker, source, x, y, right - x, bottom - y, library);
        }
    }
    fb.discardLastWrite();
}

} // namespace VE64::queue_detail
