// Stand-in windows, presentation layers and drawables.

#include "platform_apple/platform_apple.h"

namespace papple {

Window::Window(int32_t width, int32_t height, uint32_t refreshRate) : w(width), h(height), rate(refreshRate) {}

void Window::setSize(int32_t width, int32_t height) {
    w.store(width);
    h.store(height);
}

// Destroying a drawable, presented or not, frees its slot so that nextDrawable can hand out
// another. The layer is reached through owner and must still exist at this point.
Drawable::~Drawable() {
    std::lock_guard<std::mutex> lock(owner->mutex);
    owner->out--;
}

void Drawable::present() {
    // The exchange returns the old flag, so repeated or simultaneous calls raise the layer's count
    // once per drawable.
    if (!wasPresented.exchange(true)) {
        owner->presents.fetch_add(1);
    }
}

Device* MetalLayer::device() const {
    std::lock_guard<std::mutex> lock(mutex);
    return layerDevice;
}

void MetalLayer::setDevice(Device* device) {
    std::lock_guard<std::mutex> lock(mutex);
    layerDevice = device;
}

uint32_t MetalLayer::pixelFormat() const {
    std::lock_guard<std::mutex> lock(mutex);
    return format;
}

void MetalLayer::setPixelFormat(uint32_t pixelFormat) {
    std::lock_guard<std::mutex> lock(mutex);
    format = pixelFormat;
}

Size MetalLayer::drawableSize() const {
    std::lock_guard<std::mutex> lock(mutex);
    return size;
}

void MetalLayer::setDrawableSize(Size drawableSize) {
    std::lock_guard<std::mutex> lock(mutex);
    size = drawableSize;
}

Ref<Drawable> MetalLayer::nextDrawable() {
    TextureDescriptor desc;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // At the limit this returns null at once instead of waiting. With a maximum of 3, a fourth
        // request fails until one drawable is destroyed.
        if (out >= static_cast<int>(maximumDrawableCount)) {
            return nullptr;
        }
        // The slot is taken under the same lock as the test, so two threads cannot both claim the
        // last one.
        out++;
        desc.pixelFormat = format;
        desc.width = size.width;
        desc.height = size.height;
        desc.usage = 4; // render target
    }
    auto texture = std::make_shared<Texture>(desc);
    texture->allocateTexels();
    return std::make_shared<Drawable>(this, texture);
}

int MetalLayer::drawablesOut() const {
    std::lock_guard<std::mutex> lock(mutex);
    return out;
}

} // namespace papple
