// Metal framebuffers, drawables and the swap chain over the window's layer.

#include <cassert>
#include <chrono>
#include <cstdio>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

// The view wins when there is one, so rendering sees its format and its mip and slice range.
// Without a view, texture must be set, as it is used unchecked.
papple::Texture* MetalAttachment::getTexture() const {
    return textureView != nullptr ? textureView->mtl.get() : texture->getTexture();
}

// Gathers the attachments and then takes the framebuffer's size and sample setup from one of them.
// It stores plain pointers to the textures and views, so these must outlive the framebuffer.
MetalFramebuffer::MetalFramebuffer(MetalDevice*, const RenderFramebufferDesc& desc)
    : depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        MetalAttachment attachment;
        // The view array may be missing or have null entries, so views and plain textures can be
        // mixed by index. Where there is no view, colorAttachments[i] must be valid.
        if (desc.colorAttachmentViews != nullptr && desc.colorAttachmentViews[i] != nullptr) {
            attachment.textureView = static_cast<const MetalTextureView*>(desc.colorAttachmentViews[i]);
            attachment.texture = attachment.textureView->texture;
            // The view's format counts here, as it may differ from the texture's.
            attachment.format = attachment.textureView->desc.format;
        } else {
            attachment.texture = static_cast<const ExtendedRenderTexture*>(desc.colorAttachments[i]);
            attachment.format = attachment.texture->desc.format;
        }
        const RenderTextureDesc& textureDesc = attachment.texture->desc;
        attachment.width = textureDesc.width;
        attachment.height = textureDesc.height;
        attachment.depth = textureDesc.depth;
        attachment.sampleCount = textureDesc.multisampling.sampleCount;
        colorAttachments.push_back(attachment);
    }
    if (desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr) {
        depthAttachmentView = static_cast<const MetalTextureView*>(desc.depthAttachmentView);
        // As with the color attachments, a view takes precedence and supplies both the texture and
        // the format.
        depthAttachment = depthAttachmentView != nullptr
                              ? depthAttachmentView->texture
                              : static_cast<const ExtendedRenderTexture*>(desc.depthAttachment);
        depthAttachmentFormat =
            depthAttachmentView != nullptr ? depthAttachmentView->desc.format : depthAttachment->desc.format;
        depthAttachmentWidth = depthAttachment->desc.width;
        depthAttachmentHeight = depthAttachment->desc.height;
        depthAttachmentDepth = depthAttachment->desc.depth;
        depthAttachmentSampleCount = depthAttachment->desc.multisampling.sampleCount;
    }
    // The first color attachment decides the size and sample count; depth does so only when there
    // are no color attachments. The others are not checked against it, so the caller has to pass
    // attachments that match.
    const ExtendedRenderTexture* sizing =
        !colorAttachments.empty() ? colorAttachments.front().texture : depthAttachment;
    // With no attachments at all, the size and sample members keep their initial values.
    if (sizing == nullptr) {
        return;
    }
    width = sizing->desc.width;
    height = sizing->desc.height;
    const RenderMultisampling& multisampling = sizing->desc.multisampling;
    sampleCount = multisampling.sampleCount;
    if (sampleCount >= 2 && multisampling.sampleLocationsEnabled) {
        samplePositionsEnabled = true;
        for (uint32_t i = 0; i < sampleCount && i < RenderMultisampling::MaxLocations; i++) {
            // Converts a location in sixteenths of a pixel, measured from the pixel center, to
            // Metal's 0 to 1 range measured from the corner: -8 gives 0.0, 0 gives 0.5 and 4 gives
            // 0.75.
            samplePositions[i].x = float(multisampling.sampleLocations[i].x) / 16.0f + 0.5f;
            samplePositions[i].y = float(multisampling.sampleLocations[i].y) / 16.0f + 0.5f;
        }
    }
}

uint32_t MetalFramebuffer::getWidth() const { return width; }

uint32_t MetalFramebuffer::getHeight() const { return height; }

// Views over a drawable are not supported, so callers get null and must use the drawable itself as
// the attachment.
std::unique_ptr<RenderTextureView> MetalDrawable::createTextureView(const RenderTextureViewDesc&) const {
    return nullptr;
}

void MetalDrawable::setName(const std::string& name) {
    if (mtl != nullptr) {
        mtl->texture()->label = name;
    }
}

// Null until the slot is first acquired, and again from present() until the next acquire, because
// present() moves the drawable out.
papple::Texture* MetalDrawable::getTexture() const { return mtl != nullptr ? mtl->texture().get() : nullptr; }

MetalSwapChain::MetalSwapChain(MetalCommandQueue* queue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc), layer(static_cast<papple::MetalLayer*>(swapChainDesc.renderWindow.view)),
      commandQueue(queue), window(static_cast<papple::Window*>(swapChainDesc.renderWindow.window)) {
    // A window without a layer still yields a usable object: acquireTexture() then fails and
    // isEmpty() returns true.
    if (layer != nullptr) {
        layer->setDevice(queue->device->mtl.get());
        layer->setPixelFormat(static_cast<uint32_t>(mapPixelFormat(desc.format)));
    }
    getWindowSize(width, height);
    if (layer != nullptr && width != 0 && height != 0) {
        layer->setDrawableSize({width, height, 1});
    }
    // The slots are described before any drawable exists, so code that reads their size or format
    // ahead of the first acquire finds real values.
    for (MetalDrawable& drawable : drawables) {
        drawable.desc.width = width;
        drawable.desc.height = height;
        drawable.desc.format = desc.format;
        drawable.desc.multisampling.sampleCount = 1;
    }
}

MetalSwapChain::~MetalSwapChain() {
    // Completion handlers touch this object: let the queued presents finish first.
    std::unique_lock<std::mutex> lock(completedMutex);
    // Unlike wait(), this has no timeout: the completion handlers hold a bare this pointer, so the
    // object must stay alive until each has counted itself out.
    completedCondition.wait(lock, [&] { return handlersPending == 0; });
}

void MetalSwapChain::getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    if (window == nullptr) {
        windowWidth = windowHeight = 0;
        return;
    }
    // A negative window size is clamped to 0 first, as the cast would otherwise turn it into a
    // huge unsigned number.
    windowWidth = static_cast<uint32_t>(std::max(window->width(), 0));
    windowHeight = static_cast<uint32_t>(std::max(window->height(), 0));
}

bool MetalSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    assert(textureIndex != nullptr);
    papple::AutoreleasePool pool;
    const papple::Ref<papple::CommandBuffer> buffer = commandQueue->mtl->commandBufferWithUnretainedReferences();
    buffer->label = "Acquire Drawable Command Buffer";
    buffer->enqueue();
    if (signalSemaphore != nullptr) {
        auto* semaphore = static_cast<MetalCommandSemaphore*>(signalSemaphore);
        // Signals the counter's current value without changing it; the matching wait uses that
        // value and then raises it. At 5, the signal sends 5, and the wait expects 5 and leaves 6
        // for the next pair. A signal must therefore be encoded before its wait, or the two use
        // different values.
        buffer->encodeSignal(semaphore->mtl, semaphore->mtlEventValue.load());
    }
    buffer->commit();

    papple::Ref<papple::Drawable> next = layer != nullptr ? layer->nextDrawable() : nullptr;
    if (next == nullptr) {
        std::fprintf(stderr, "No more drawables available for rendering.\n");
        return false;
    }
    // The index moves on only when a present completes, so an acquire made before that gets the
    // same slot again.
    const uint32_t index = currentDrawableIndex.load();
    MetalDrawable& drawable = drawables[index];
    drawable.desc.width = width;
    drawable.desc.height = height;
    drawable.desc.multisampling.sampleCount = 1;
    // The format is read back from the drawable's texture, so the description follows what the
    // layer really delivered.
    drawable.desc.format = mapRenderFormat(static_cast<mtl::PixelFormat>(next->texture()->desc.pixelFormat));
    drawable.mtl = std::move(next);
    *textureIndex = index;
    return true;
}

bool MetalSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                             uint32_t waitSemaphoreCount) {
    assert(textureIndex < DrawableCount);
    papple::AutoreleasePool pool;
    const papple::Ref<papple::CommandBuffer> buffer = commandQueue->mtl->commandBufferWithUnretainedReferences();
    buffer->label = "Present Command Buffer";
    buffer->enqueue();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto* semaphore = static_cast<MetalCommandSemaphore*>(waitSemaphores[i]);
        buffer->encodeWait(semaphore->mtl, semaphore->mtlEventValue.fetch_add(1));
    }
    const uint64_t presentNumber = ++presentCount;
    // The slot gives up its drawable: the present holds it until it completes.
    papple::Ref<papple::Drawable> drawable = std::move(drawables[textureIndex].mtl);
    // Presenting from the scheduled handler holds the drawable back until the command buffer, with
    // its waits, has been scheduled. An empty slot gives a null drawable, and then nothing is
    // shown.
    buffer->addScheduledHandler([drawable](papple::CommandBuffer*) {
        if (drawable != nullptr) {
            drawable->present();
        }
    });
    {
        std::lock_guard<std::mutex> lock(completedMutex);
        // Must be counted before commit(): the completion handler may run on another thread at
        // once, and the destructor would otherwise miss a present still in flight.
        handlersPending++;
    }
    buffer->addCompletedHandler([this, presentNumber, drawable](papple::CommandBuffer*) mutable {
        currentDrawableIndex.store((currentDrawableIndex.load() + 1) % DrawableCount);
        // Drops this handler's reference at once instead of when the handler itself is destroyed,
        // so the drawable can return to the layer sooner.
        drawable.reset();
        {
            std::lock_guard<std::mutex> lock(completedMutex);
            // Taking the maximum keeps the count from going backwards if handlers finish out of
            // order.
            completedCount = std::max(completedCount, presentNumber);
            handlersPending--;
        }
        completedCondition.notify_all();
    });
    buffer->commit();
    return true;
}

// Limits how far the CPU runs ahead by blocking until an earlier present has completed. With a
// latency of 2 and 5 presents made, the target is 5 - 1 = 4, so one present may still be in
// flight; a latency of 1 waits for the latest one. A latency of 0 turns the limit off.
void MetalSwapChain::wait() {
    const uint64_t latency = desc.maxFrameLatency;
    if (latency == 0 || presentCount < latency) {
        return;
    }
    const uint64_t target = presentCount - (latency - 1);
    std::unique_lock<std::mutex> lock(completedMutex);
    // Gives up after one second and ignores the result, so returning from here does not prove that
    // the target was reached.
    completedCondition.wait_for(lock, std::chrono::seconds(1), [&] { return completedCount >= target; });
}

bool MetalSwapChain::resize() {
    getWindowSize(width, height);
    // The new size is already stored when this returns false, so isEmpty() reports a minimized
    // window from then on.
    if (width == 0 || height == 0) {
        return false;
    }
    if (layer != nullptr) {
        const papple::Size size = layer->drawableSize();
        // The layer and the slot descriptions change only when the size really differs. Drawables
        // already held by slots are not replaced.
        if (size.width != width || size.height != height) {
            layer->setDrawableSize({width, height, 1});
            for (MetalDrawable& drawable : drawables) {
                drawable.desc.width = width;
                drawable.desc.height = height;
            }
        }
    }
    return true;
}

bool MetalSwapChain::needsResize() const {
    if (layer == nullptr) {
        return true;
    }
    uint32_t windowWidth = 0, windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    // Compares with the size stored by the constructor or the last resize(), so a changed window
    // keeps returning true until resize() is called.
    return windowWidth != width || windowHeight != height;
}

void MetalSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    if (layer != nullptr) {
        layer->setDisplaySyncEnabled(vsyncEnabled);
    }
}

bool MetalSwapChain::isVsyncEnabled() const { return layer != nullptr && layer->displaySyncEnabled(); }

uint32_t MetalSwapChain::getWidth() const { return width; }

uint32_t MetalSwapChain::getHeight() const { return height; }

// Returns the chain's own slot, not a new object: the pointer stays the same from frame to frame
// while the drawable behind it changes. The index is not checked.
RenderTexture* MetalSwapChain::getTexture(uint32_t textureIndex) { return &drawables[textureIndex]; }

uint32_t MetalSwapChain::getTextureCount() const { return DrawableCount; }

RenderWindow MetalSwapChain::getWindow() const { return desc.renderWindow; }

bool MetalSwapChain::isEmpty() const { return layer == nullptr || width == 0 || height == 0; }

uint32_t MetalSwapChain::getRefreshRate() const { return window != nullptr ? window->refreshRate() : 0; }

} // namespace ruzid
